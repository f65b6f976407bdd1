#pragma once
// How the runtime words an operating-system error number.
#include <string>

namespace tarq {

// "{system message} (os error {code})", e.g. "No such file or directory (os error 2)". Any thread.
std::string os_error_text(int code);

} // namespace tarq
