# The secret store talks to the Secret Service through libsecret.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tarq_runtime PUBLIC PkgConfig::LIBSECRET)
