// Path handover for the file built-ins.
#include "runtime/platform/fs.h"

namespace tarq {

std::optional<std::string> os_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(path);
}

} // namespace tarq
