# The loopback test server: cpp-httplib (Debian builds it as a library, with TLS and compression),
# OpenSSL for its throwaway certificate, zlib for compressed replies.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
target_link_libraries(tarq_test_support PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
