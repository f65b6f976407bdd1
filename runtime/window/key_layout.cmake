# The keyboard layout is read from the X server's key map.
find_package(X11 REQUIRED)
target_link_libraries(tarq_window PRIVATE X11::X11)
