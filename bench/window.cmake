add_executable(frame_cost_bench ${CMAKE_CURRENT_SOURCE_DIR}/frame_cost_bench.cpp)
target_link_libraries(frame_cost_bench PRIVATE tarq_window benchmark::benchmark)
