#pragma once
// What Co-Op writes into project folders, only through paths free of links: the folders of a space
// and its files. Only the coop area's files include this. Main thread.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// True when anything is at the program path, a dangling link included.
bool coop_path_taken(std::string_view program_path);
// Makes the folder (a program path) with its parents; "" on success, else the message to show.
[[nodiscard]] tarq::Text coop_make_folder(std::string_view program_path);
// Writes the file (a program path) whole; "" on success, else the message to show.
[[nodiscard]] tarq::Text coop_write_file(std::string_view program_path, std::string_view text);
// Shows a failure of the two above as a toast.
void coop_tell_failure(std::string_view failure);

} // namespace studio
