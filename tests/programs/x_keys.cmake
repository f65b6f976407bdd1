target_link_libraries(x_keys PRIVATE X11 Xtst)
