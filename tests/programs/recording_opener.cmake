# It fetches what it is handed with libcurl directly, not through the runtime's loader.
find_package(CURL REQUIRED)
target_link_libraries(recording_opener PRIVATE CURL::libcurl)
