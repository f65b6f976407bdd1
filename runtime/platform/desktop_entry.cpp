// Desktop entry values by the freedesktop Desktop Entry and Base Directory rules.
#include "runtime/platform/desktop_entry.h"

#include "runtime/paths.h"

#include <cstdlib>

namespace tarq {

std::string data_home() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base directory rules ignore a relative value.
    if (xdg && xdg[0] == '/')
        return xdg;
    return home_dir() + "/.local/share";
}

std::string exec_quoted(std::string_view program) {
    // Quoted by the Exec rules, then escaped as a desktop entry string value.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string string_value(std::string_view text) {
    std::string value;
    for (char c : text)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return value;
}

} // namespace tarq
