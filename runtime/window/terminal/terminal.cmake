# Terminal sessions: libvterm for the emulator, the pseudo-terminal from libc. The window layer draws
# on top of this library; it includes no toolkit header, so its tests need no window. libvterm's target
# is seen everywhere: the benchmarks and tests measure against it too.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET GLOBAL vterm)
add_library(tarq_terminal STATIC
  ${CMAKE_CURRENT_LIST_DIR}/terminal_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_session.cpp)
target_link_libraries(tarq_terminal PUBLIC tarq_runtime PRIVATE PkgConfig::VTERM)
# What draws a session: its colours, its keys and the widget.
target_sources(tarq_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/terminal_colours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_widget.cpp)
