# X11: the tooltip mode moves the pointer through the X server.
target_link_libraries(window_probe PRIVATE tarq_window X11)
