# The HTTP engine needs libcurl; digests and HMAC need OpenSSL's crypto library.
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(tarq_runtime PUBLIC CURL::libcurl OpenSSL::Crypto)
