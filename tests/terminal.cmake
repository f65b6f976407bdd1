# Tests of the terminal session core: real programs on real pseudo-terminals, no window.
file(GLOB TARQ_TERMINAL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/terminal_*_test.cpp)
add_executable(terminal_tests ${TARQ_TERMINAL_TESTS})
target_link_libraries(terminal_tests PRIVATE tarq_terminal tarq_test_support GTest::gtest GTest::gmock GTest::gtest_main)
gtest_discover_tests(terminal_tests
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  PROPERTIES ENVIRONMENT "TARQ_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 300
  DISCOVERY_TIMEOUT 60)
