// The set-once application icon.
#include "runtime/window/app_icon.h"

#include <mutex>

namespace tarq {
namespace {
std::mutex s_icon_mutex;
std::optional<std::string> s_icon; // under s_icon_mutex; never changes once set
} // namespace

void app_icon(std::string_view png) {
    std::lock_guard lock(s_icon_mutex);
    if (!s_icon)
        s_icon = std::string(png);
}

std::optional<std::string> app_icon_bytes() {
    std::lock_guard lock(s_icon_mutex);
    return s_icon;
}

} // namespace tarq
