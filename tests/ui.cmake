# Scripted UI runs: the run helper (against a stand-in program) and the script harness in a real window.
tarq_test_folder(ui tarq_window)
add_dependencies(ui_tests ui_run_stub ui_script_probe)
# Studio's flows (tests/ui/<area>_*_test.cpp) run the program against the local Core.
if(TARGET tarq-studio)
  add_dependencies(ui_tests tarq-studio tarq-localcore recording_opener)
endif()
add_dependencies(ui_tests editor_probe)
add_dependencies(ui_tests x_keys)
