// The set-once application icon.
#include "runtime/window/app_icon.h"

#include "runtime/window/image_file.h"

#include <mutex>

namespace tarq {
namespace {
std::mutex s_icon_mutex;
std::optional<std::string> s_icon; // under s_icon_mutex; never changes once set
// Under s_icon_mutex: the decoded icon once asked for, or why it could not be.
bool s_decoded = false;
std::shared_ptr<const Image> s_image;
std::string s_error;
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

std::shared_ptr<const Image> app_icon_image(std::string& error) {
    std::lock_guard lock(s_icon_mutex);
    if (!s_icon)
        return nullptr;
    // The bytes never change once stored, so neither does what they decode to.
    if (!s_decoded) {
        if (auto image = png_decode(*s_icon, s_error))
            s_image = std::make_shared<const Image>(std::move(*image));
        s_decoded = true;
    }
    if (!s_image)
        error = s_error;
    return s_image;
}

} // namespace tarq
