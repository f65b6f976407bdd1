# Scripted UI runs: the run helper (against a stand-in program) and the script harness in a real window.
tarq_test_folder(ui tarq_window)
add_dependencies(ui_tests ui_run_stub ui_script_probe)
