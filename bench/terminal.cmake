# The terminal benchmark runs real programs through the session core.
target_link_libraries(terminal_bench PRIVATE tarq_terminal)
