# The HTTP engine needs libcurl's headers (the library itself is loaded on first use, see
# curl_library.cpp); digests and HMAC need OpenSSL's crypto library.
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
target_include_directories(tarq_runtime PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(tarq_runtime PUBLIC OpenSSL::Crypto ${CMAKE_DL_LIBS})
