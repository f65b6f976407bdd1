# The version copy benchmark copies a project into a version folder with Studio's copy.
target_link_libraries(version_copy_bench PRIVATE tarq_studio)
