#pragma once
// How runtime failures describe an operating-system error.
#include <string>

namespace tarq {

// The system's message for an errno value followed by " (os error {code})". Any thread.
std::string os_error_text(int code);

} // namespace tarq
