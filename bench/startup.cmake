# The start-up benchmark times whole window programs from outside; its reference is a bare SDL2 +
# OpenGL 3 + Dear ImGui window built from the same ImGui source. Neither links Google Benchmark.
add_executable(bare_window ${CMAKE_CURRENT_SOURCE_DIR}/startup/bare_window.cpp)
target_link_libraries(bare_window PRIVATE tarq_options tarq_imgui)
add_executable(startup ${CMAKE_CURRENT_SOURCE_DIR}/startup/startup.cpp)
target_link_libraries(startup PRIVATE tarq_options)
target_compile_definitions(startup PRIVATE TARQ_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(startup bare_window widget_gallery)
