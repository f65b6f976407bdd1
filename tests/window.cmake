# The window layer's tests: headless ImGui tests and real windows under Xvfb (they start window_probe).
tarq_test_folder(runtime/window tarq_window tarq_test_window)
add_dependencies(runtime_window_tests window_probe)
add_dependencies(runtime_window_tests touch_probe theme_probe widget_gallery panels_probe fonts_probe)
# The theme and text measuring once more in touch mode, whose setting is read once per process.
add_test(NAME ThemeStyle.InTouchMode COMMAND runtime_window_tests "--gtest_filter=ThemeStyle.*:TextWidth.*")
set_tests_properties(ThemeStyle.InTouchMode PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  ENVIRONMENT "TARQ_TOUCH=1;TARQ_BUILD_DIR=${CMAKE_BINARY_DIR};XDG_CACHE_HOME=${TARQ_TEST_CACHE}")
add_dependencies(runtime_window_tests inputs_probe)
# The terminal family; its widget in a window: the probe, and the program that records what it is sent.
tarq_test_folder(runtime/window/terminal tarq_window tarq_test_window)
add_dependencies(runtime_window_terminal_tests terminal_probe byte_recorder)
# The screen's differential test holds it to libvterm's own screen.
target_link_libraries(runtime_window_terminal_tests PRIVATE PkgConfig::VTERM)
# The code editor family.
tarq_test_folder(runtime/window/editor tarq_window tarq_test_window)
# Textures and the pictures drawn with them.
tarq_test_folder(runtime/window/images tarq_window tarq_test_window)
# The UI script harness: the language, the run of its steps, the hook and the application object.
tarq_test_folder(runtime/window/script tarq_window tarq_test_window)
