#pragma once
// Window pictures in and out: PNG bytes decoded for the icon, screenshots written as PPM.
#include "runtime/window/input.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarq {

// The PNG as 8-bit RGBA pixels, or the decoder's description of what is wrong in `error`.
std::optional<Image> png_decode(std::string_view bytes, std::string& error);

// Writes the image as a raw PPM (P6, maximum 255, RGB rows from the top; alpha dropped), creating or
// replacing the file, never through a link. Returns the system's error message when it cannot.
std::optional<std::string> ppm_write(const std::string& path, const Image& image);

} // namespace tarq
