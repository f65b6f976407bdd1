# The flood benchmark opens a real window with a terminal in it; its reference is libvterm fed directly.
target_link_libraries(window_flood_bench PRIVATE tarq_window PkgConfig::VTERM)
