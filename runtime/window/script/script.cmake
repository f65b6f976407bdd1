# The UI script harness: the script language, the run of its steps, the raw-input hook and the
# application object that window_run starts.
target_sources(tarq_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_run.cpp)
