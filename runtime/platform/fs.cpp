// System error texts and path handover for the file built-ins.
#include "runtime/platform/fs.h"

#include "runtime/utf8.h"

#include <cstring>

namespace tarq {

Text os_error_text(int code) {
    char buffer[256];
    // The GNU form: returns the message, which may or may not live in the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return Text(trim_white_space(message)) + " (os error " + std::to_string(code) + ")";
}

std::optional<std::string> os_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(path);
}

} // namespace tarq
