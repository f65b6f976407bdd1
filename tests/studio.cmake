# Studio's areas: every folder tests/studio/<area> is one test binary, studio_<area>_tests, linked
# with Studio and the headless window helpers, and run against the local Core (tarq-localcore).
file(GLOB TARQ_STUDIO_TEST_AREAS LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/studio/*)
foreach(area_dir ${TARQ_STUDIO_TEST_AREAS})
  if(IS_DIRECTORY ${area_dir})
    get_filename_component(area ${area_dir} NAME)
    tarq_test_folder(studio/${area} tarq_studio tarq_test_window)
    if(TARGET studio_${area}_tests)
      add_dependencies(studio_${area}_tests tarq-localcore recording_opener)
    endif()
  endif()
endforeach()
# The assistant's tests check the model name that the requests carry.
if(TARGET studio_ai_tests)
  target_compile_definitions(studio_ai_tests PRIVATE TARQ_CLAUDE_MODEL="${TARQ_CLAUDE_MODEL}")
endif()
# The dialogs' tests check the sign-up address their prompts carry.
if(TARGET studio_shell_tests)
  target_compile_definitions(studio_shell_tests PRIVATE TARQ_SIGNUP_SITE="${TARQ_SIGNUP_SITE}")
endif()
# The zip reader's tests make their archives with zlib.
if(TARGET studio_projects_tests)
  find_package(ZLIB REQUIRED)
  target_link_libraries(studio_projects_tests PRIVATE ZLIB::ZLIB)
endif()
# Publishing's tests also run Studio itself under Xvfb against entries they wrote in-process.
if(TARGET studio_publish_tests AND TARGET tarq-studio)
  add_dependencies(studio_publish_tests tarq-studio)
endif()
# The updater's tests end an update in the middle of its swap in a process of its own.
if(TARGET studio_shell_tests)
  add_dependencies(studio_shell_tests update_interrupted)
endif()
# The Co-Op sync soak: three real Studio members at one local Core, both relay modes, bounded by
# its own deadline under the TIMEOUT. `sync_soak_checker` runs only its checker's own cases.
if(TARGET tarq-studio)
  add_executable(sync_soak ${CMAKE_CURRENT_SOURCE_DIR}/soak/sync_soak.cpp)
  target_link_libraries(sync_soak PRIVATE tarq_studio tarq_test_support)
  add_dependencies(sync_soak tarq-studio tarq-localcore)
  add_test(NAME sync_soak COMMAND sync_soak WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME sync_soak_checker COMMAND sync_soak --checker)
  # A high cost makes a fresh run start it first, beside the short tests, not alone at the end.
  set_tests_properties(sync_soak PROPERTIES TIMEOUT 420 PROCESSORS 3 COST 10000
    ENVIRONMENT "TARQ_BUILD_DIR=${CMAKE_BINARY_DIR};XDG_CACHE_HOME=${TARQ_TEST_CACHE}")
  set_tests_properties(sync_soak_checker PROPERTIES TIMEOUT 60
    ENVIRONMENT "TARQ_BUILD_DIR=${CMAKE_BINARY_DIR};XDG_CACHE_HOME=${TARQ_TEST_CACHE}")
endif()
