# The draft changes benchmark compares a project with its live version through Studio's own code.
target_link_libraries(draft_changes_bench PRIVATE tarq_studio)
