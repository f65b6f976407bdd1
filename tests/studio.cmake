# Studio's areas, each folder its own test binary.
tarq_test_folder(studio/account tarq_studio)
if(TARGET studio_account_tests)
  add_dependencies(studio_account_tests tarq-localcore)
endif()
