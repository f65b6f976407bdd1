# The frame-cost benchmark draws with the window layer.
target_link_libraries(frame_cost_bench PRIVATE tarq_window)
