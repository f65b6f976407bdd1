#pragma once
// Pictures handed to the GPU for ImGui::Image.
#include "runtime/window/input.h"

namespace tarq {

// A texture of the image's unmultiplied RGBA pixels, filtered linearly when enlarged or reduced, edges
// clamped, no mipmaps. Lives until the program ends. Window thread, with the window's GL context current.
ImTextureID texture_create(const Image& image);

} // namespace tarq
