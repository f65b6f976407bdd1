# The frame-cost benchmark draws with the window layer, and Studio's main screen.
target_link_libraries(frame_cost_bench PRIVATE tarq_window tarq_studio)
