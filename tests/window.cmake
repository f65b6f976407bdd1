# The window layer's tests: headless ImGui tests and real windows under Xvfb (they start window_probe).
tarq_test_folder(runtime/window tarq_window)
add_dependencies(runtime_window_tests window_probe)
add_dependencies(runtime_window_tests widget_gallery)
