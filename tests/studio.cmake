# Studio's areas, each folder its own test binary.
tarq_test_folder(studio/account tarq_studio tarq_test_window)
if(TARGET studio_account_tests)
  add_dependencies(studio_account_tests tarq-localcore)
endif()
