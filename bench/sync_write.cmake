# The received-file benchmark writes through Studio's sync writer.
target_link_libraries(sync_write_bench PRIVATE tarq_studio)
