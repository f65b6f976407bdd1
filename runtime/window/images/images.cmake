# Pictures on the GPU: textures, the `image` widget's pictures of numbers and the `logo`.
target_sources(tarq_window PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logo.cpp)
