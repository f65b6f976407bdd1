# The Linux side of the platform interfaces that tests start real programs for.
tarq_test_folder(runtime/platform tarq_runtime)
if(TARGET runtime_platform_tests)
  add_dependencies(runtime_platform_tests recording_opener)
endif()
