# Scripted UI runs: the run helper itself (against a stand-in program) and, later, Studio's flows.
tarq_test_folder(ui tarq_runtime)
add_dependencies(ui_tests ui_run_stub)
