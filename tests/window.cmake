# The window layer's tests. The font tests open the embedded files with FreeType directly.
find_package(Freetype REQUIRED)
tarq_test_folder(window tarq_window Freetype::Freetype)
