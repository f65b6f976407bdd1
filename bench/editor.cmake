# The editor benchmark draws with the window layer.
target_link_libraries(editor_bench PRIVATE tarq_window)
