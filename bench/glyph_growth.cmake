# The glyph growth benchmark opens a real window.
target_link_libraries(glyph_growth_bench PRIVATE tarq_window)
