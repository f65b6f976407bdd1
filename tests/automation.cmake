# Until the window layer is built here, the script harness's toolkit-free files are tested on their own.
if(NOT TARGET tarq_window)
  add_library(tarq_script_harness STATIC
    ${CMAKE_SOURCE_DIR}/runtime/window/keys.cpp
    ${CMAKE_SOURCE_DIR}/runtime/window/registry.cpp
    ${CMAKE_SOURCE_DIR}/runtime/window/script.cpp
    ${CMAKE_SOURCE_DIR}/runtime/window/script_run.cpp)
  target_link_libraries(tarq_script_harness PUBLIC tarq_runtime)
  tarq_test_folder(runtime/window tarq_script_harness)
endif()
