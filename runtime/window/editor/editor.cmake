# The code editor: its buffer and the widget that draws and edits it.
target_sources(tarq_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/editor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/editor_buffer.cpp)
