#pragma once
// The installed desktop app's two menu entries, "tarq-" + app id + ".desktop", on the Desktop and in
// the applications menu: where they lie, what they say and whose they are. Used by placing, by the
// app id of an install and by deleting a project. Any thread unless said.
#include "runtime/text.h"

#include <string_view>
#include <vector>

namespace studio {

// What one install writes into its entries (full paths).
struct AppEntries {
    tarq::Text name;           // the display name
    tarq::Text program;        // the installed program
    tarq::Text project_folder; // the entry's Path=, which also says whose entry it is
    tarq::Text icon;
    tarq::Text hold_open;      // the console wrapper; "" for a windowed program
    tarq::Text app_id;
};

// The Desktop (XDG_DESKTOP_DIR of user-dirs.dirs, else $HOME/Desktop) and the data folder's
// "applications", in that order. Reads the environment: main thread.
std::vector<tarq::Text> app_entry_folders();
// "tarq-" + the id, a byte outside [A-Za-z0-9-] as "_", + ".desktop".
tarq::Text app_entry_file_name(std::string_view app_id);
// The whole entry text.
tarq::Text app_entry_text(const AppEntries& entries);
// The folder an entry file names in its Path= key, unescaped; "" when there is none or no file.
tarq::Text app_entry_owner(std::string_view entry_path);
// Writes both entries into the folders (made when missing): the Desktop's runnable and trusted, the
// menu's plain. "" when done, else "<path>: <reason>"; an entry of another project folder is never
// replaced, and a path holding a control character is refused.
tarq::Text app_entries_write(const AppEntries& entries, const std::vector<tarq::Text>& folders);

// What the system said, from a try_ form's message that begins with its own words and the path.
tarq::Text system_reason(const tarq::Text& message, std::string_view prefix);

} // namespace studio
