# The secret store against a real Secret Service: a private gnome-keyring on a private session bus.
add_test(NAME SecretServiceStore.PrivateKeyring
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/runtime/keyring_session.sh $<TARGET_FILE:runtime_tests>)
set_tests_properties(SecretServiceStore.PrivateKeyring PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
