#pragma once
// The Linux side of files and paths: how a path text is handed to the system.
#include "runtime/platform/os_error.h"
#include "runtime/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarq {

// The path as the system takes it, or nothing when it holds a NUL byte: the system would stop
// reading at the NUL and act on another path. Any thread.
std::optional<std::string> os_path(std::string_view path);

} // namespace tarq
