# The Co-Op latency benchmark runs two real Studio members against a local Core; it is a program of
# its own (no Google Benchmark), built with the rest and run by hand: build/bench/sync_latency [N].
add_executable(sync_latency ${CMAKE_CURRENT_SOURCE_DIR}/sync_latency/sync_latency.cpp)
target_link_libraries(sync_latency PRIVATE tarq_studio tarq_test_support)
add_dependencies(sync_latency tarq-studio tarq-localcore)
