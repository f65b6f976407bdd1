#pragma once
// runtime/window/images/: textures, and the pictures drawn with them: `image` (widgets.h) and `logo`
// (icons.h). It uses the window's top level only.
// Pictures handed to the GPU for ImGui::Image.
#include "runtime/window/input.h"

namespace tarq {

// How a texture is sampled when drawn larger or smaller than its pixels.
enum class TextureFilter : std::uint8_t {
    Linear,  // smooth: photographs, icons
    Nearest, // every pixel a sharp square: codes, pixel pictures
};

// A texture of the image's unmultiplied RGBA pixels, edges clamped, no mipmaps. Lives until the
// program ends. Window thread, with the window's GL context current.
ImTextureID texture_create(const Image& image, TextureFilter filter = TextureFilter::Linear);
// Gives a texture made by texture_create the image's pixels (its size may change), so a picture
// drawn every frame needs no new texture.
void texture_update(ImTextureID texture, const Image& image);

} // namespace tarq
