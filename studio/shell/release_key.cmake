# The public key that release manifests must be signed with. Without TARQ_RELEASE_KEY a throwaway
# RSA-3072 pair is made once in the build folder: its private half signs the tests' releases
# (TARQ_RELEASE_TEST_KEY) and never leaves the build folder.
set(TARQ_RELEASE_TEST_KEY "")
if(TARQ_RELEASE_KEY)
  set(release_public ${TARQ_RELEASE_KEY})
else()
  set(release_dir ${CMAKE_BINARY_DIR}/release-key)
  set(release_private ${release_dir}/test-private.pem)
  set(release_public ${release_dir}/test-public.pem)
  if(NOT EXISTS ${release_public})
    find_program(OPENSSL_PROGRAM openssl REQUIRED)
    file(MAKE_DIRECTORY ${release_dir})
    file(CHMOD ${release_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(COMMAND ${OPENSSL_PROGRAM} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072
                            -out ${release_private}
                    RESULT_VARIABLE made)
    if(made EQUAL 0)
      execute_process(COMMAND ${OPENSSL_PROGRAM} pkey -in ${release_private} -pubout -out ${release_public}
                      RESULT_VARIABLE made)
    endif()
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "openssl could not make the throwaway release key pair in ${release_dir}")
    endif()
  endif()
  set(TARQ_RELEASE_TEST_KEY ${release_private})
endif()
file(READ ${release_public} TARQ_RELEASE_KEY_PEM)
set(release_inc ${CMAKE_BINARY_DIR}/generated/studio/release_key.inc)
file(CONFIGURE OUTPUT ${release_inc} CONTENT "R\"pem(@TARQ_RELEASE_KEY_PEM@)pem\"\n" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${release_public})
target_include_directories(tarq_studio PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(tarq_studio PRIVATE
  TARQ_RELEASE_URL="${TARQ_RELEASE_URL}"
  TARQ_SUPPORT_EMAIL="${TARQ_SUPPORT_EMAIL}")
# Seen by the tests, which sign their releases with it ("" when a real key is built in).
set(TARQ_RELEASE_TEST_KEY ${TARQ_RELEASE_TEST_KEY} CACHE INTERNAL "")
