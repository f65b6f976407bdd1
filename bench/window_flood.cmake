# The flood benchmark opens a real window with a terminal in it.
target_link_libraries(window_flood_bench PRIVATE tarq_window)
