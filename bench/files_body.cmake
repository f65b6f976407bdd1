# The files body benchmark builds Studio's body of a project.
target_link_libraries(files_body_bench PRIVATE tarq_studio)
