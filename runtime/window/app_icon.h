#pragma once
// The program's own picture, handed to the runtime once before the window opens.
#include "runtime/window/input.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarq {

// Stores the PNG bytes as the application icon unless one is stored already. Any thread.
void app_icon(std::string_view png);
// A copy of the stored bytes, or nothing before app_icon. Any thread.
std::optional<std::string> app_icon_bytes();

// The stored icon's pixels, decoded on the first call and shared after it (the window's icon and the
// logo are one picture); null before app_icon, or when the bytes are no PNG, with the reason in `error`.
// Any thread.
std::shared_ptr<const Image> app_icon_image(std::string& error);

} // namespace tarq
