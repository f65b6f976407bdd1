# A libcurl.so.4 without libcurl's functions, alone in its folder: a test puts the folder first on a
# child's library path to see HTTP fail with a clear message instead of a crash.
add_library(libcurl_without_functions SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/libcurl_without_functions/empty.c)
set_target_properties(libcurl_without_functions PROPERTIES OUTPUT_NAME curl SOVERSION 4
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/libcurl_without_functions)
add_dependencies(runtime_tests libcurl_without_functions runtime_probe)
