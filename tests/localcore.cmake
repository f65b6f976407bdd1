# The local Core: its store in-process, everything else against the real program over loopback.
tarq_test_folder(localcore tarq_localcore_lib)
if(TARGET localcore_tests)
  add_dependencies(localcore_tests tarq-localcore)
  target_compile_definitions(localcore_tests PRIVATE TARQ_STUDIO_VERSION="${TARQ_STUDIO_VERSION}")
endif()
