#pragma once
// Freedesktop desktop entries: where the menu's entries live and how a value is written into one.
// None of these fails; any thread.
#include <string>
#include <string_view>

namespace tarq {

// $XDG_DATA_HOME when it is an absolute path, else home + "/.local/share".
std::string data_home();
// The program path quoted by the Exec key's rules, then escaped as a string value ("%" doubled).
std::string exec_quoted(std::string_view program);
// The text as a string value: each backslash doubled.
std::string string_value(std::string_view text);

} // namespace tarq
