// Operating-system error numbers as text.
#include "runtime/platform/os_error.h"

#include <cstring>

namespace tarq {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

} // namespace tarq
