// Reading the automation settings from the environment.
#include "runtime/window/automation.h"

#include "runtime/utf8.h"

#include <cstdlib>

namespace tarq {
namespace {
// Three environment variables are turned into one AutomationSettings value, with unicode_env as
// the common filter and frame_limit_parse for the number. The flag s_scripted stands apart:
// reading the settings leaves it alone, and only window_scripted_set changes it. It has no lock.
bool s_scripted = false;

std::optional<std::string_view> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utf8_valid(value))
        return std::nullopt;
    // The view points into the environment's own storage, so automation_settings_read copies what
    // it keeps.
    return std::string_view(value);
}
} // namespace

std::uint64_t frame_limit_parse(std::optional<std::string_view> value) {
    if (!value)
        return 0;
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return 0;
    std::uint64_t limit = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        std::uint64_t digit = std::uint64_t(c - '0');
        // Tested before multiplying, so the sum cannot wrap: after 1844674407370955161 a digit 5
        // still fits and gives the 64-bit maximum, while a 6 returns 0.
        if (limit > (UINT64_MAX - digit) / 10)
            return 0;
        limit = limit * 10 + digit;
    }
    return limit;
}

AutomationSettings automation_settings_read() {
    AutomationSettings settings;
    settings.frame_limit = frame_limit_parse(unicode_env("TARQ_UI_FRAMES"));
    if (auto shot = unicode_env("TARQ_UI_SHOT"))
        settings.screenshot_path = std::string(*shot);
    if (auto script = unicode_env("TARQ_UI_SCRIPT"))
        settings.script = std::string(*script);
    return settings;
}

bool window_scripted() { return s_scripted; }

void window_scripted_set(bool scripted) { s_scripted = scripted; }

} // namespace tarq
