# Throughput of the terminal session core: program output through the pseudo-terminal into the screen.
add_executable(terminal_bench ${CMAKE_CURRENT_SOURCE_DIR}/terminal_bench.cpp)
target_link_libraries(terminal_bench PRIVATE tarq_terminal benchmark::benchmark)
