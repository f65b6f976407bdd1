// The text of an operating-system error as runtime failures show it.
#include "runtime/platform/os_error.h"

#include <cstring>

namespace tarq {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r returns its message, which may or may not live in the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

} // namespace tarq
