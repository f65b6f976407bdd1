#pragma once
// The Linux side of files and paths: how a system error reads in a failure, and how a path text is
// handed to the system.
#include "runtime/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarq {

// The system's message for an errno value, then " (os error N)". Any thread.
Text os_error_text(int code);

// The path as the system takes it, or nothing when it holds a NUL byte: the system would stop
// reading at the NUL and act on another path. Any thread.
std::optional<std::string> os_path(std::string_view path);

} // namespace tarq
