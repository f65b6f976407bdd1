# Terminal sessions: libvterm for the emulator, the pseudo-terminal from libc. The window layer draws
# on top of this library; it includes no toolkit header, so its tests need no window.
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
add_library(tarq_terminal STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/window/terminal_screen.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/terminal_session.cpp)
target_link_libraries(tarq_terminal PUBLIC tarq_runtime PRIVATE PkgConfig::VTERM)
