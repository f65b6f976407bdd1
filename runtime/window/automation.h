#pragma once
// The automation settings of the environment: the frame limit (TARQ_UI_FRAMES), the final screenshot
// (TARQ_UI_SHOT) and the UI script (TARQ_UI_SCRIPT), read once when the window starts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarq {

struct AutomationSettings {
    std::uint64_t frame_limit = 0;               // 0: no limit
    std::optional<std::string> screenshot_path;  // set (also when empty) when TARQ_UI_SHOT is
    std::string script;                          // empty when TARQ_UI_SCRIPT is unset
};

// An optional "+" and then decimal digits only, within 64 bits; anything else (nothing, not UTF-8, a
// sign alone, "-", other characters, too large) is 0.
std::uint64_t frame_limit_parse(std::optional<std::string_view> value);
// Reads the three variables; a value that is not valid UTF-8 counts as unset.
AutomationSettings automation_settings_read();

// Whether a UI script drives this window. Written once before the first frame; main thread.
bool window_scripted();
void window_scripted_set(bool scripted);

} // namespace tarq
