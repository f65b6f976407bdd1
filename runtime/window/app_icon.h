#pragma once
// The program's own picture, handed to the runtime once before the window opens.
#include <optional>
#include <string>
#include <string_view>

namespace tarq {

// Stores the PNG bytes as the application icon unless one is stored already. Any thread.
void app_icon(std::string_view png);
// A copy of the stored bytes, or nothing before app_icon. Any thread.
std::optional<std::string> app_icon_bytes();

} // namespace tarq
