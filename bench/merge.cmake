# The merge benchmark: in-process merges of Studio's sync, and the merge3 command beside
# `git merge-file -p`, both started as programs on the same three files. merge3 is built from the
# merge's own source alone, so that it starts as lightly as git does.
target_link_libraries(merge_bench PRIVATE tarq_studio)
add_executable(merge3 ${CMAKE_CURRENT_SOURCE_DIR}/merge/merge3.cpp ${CMAKE_SOURCE_DIR}/studio/sync/line_merge.cpp)
target_link_libraries(merge3 PRIVATE tarq_options)
target_link_options(merge3 PRIVATE -Wl,--as-needed)
target_compile_definitions(merge_bench PRIVATE TARQ_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(merge_bench merge3)
