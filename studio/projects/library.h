#pragma once
// The project library's rules apart from its drawing: which entries it lists, the items of its
// menus, and what a row's click or a chosen item does to the selection, the expansion and the
// shell's dialog keys. Only the library's own files include this. Main thread.
#include "studio/projects/projects.h"

#include "runtime/text.h"

#include <span>
#include <string_view>

namespace studio {

// The tree leaves out dot names and the AI tools' instruction files (compared byte for byte).
bool library_hides(std::string_view name);
// True when path_resolve keeps the program path as it is. An entry made outside Studio whose name
// holds ":" or "\" is not listed: its row would open and save the refusal folder's files instead.
bool path_resolves_as_is(std::string_view program_path);

// The header's "dots" and "plus" menus and a row's menu for its kind.
std::span<const tarq::Text> dots_menu_items();
std::span<const tarq::Text> plus_menu_items();
std::span<const tarq::Text> row_menu_items(std::string_view kind);

// What a chosen item opens. The dots menu acts on "selected" and does nothing without one; a row's
// menu first makes its entry the selection.
void dots_menu_chosen(std::string_view item);
void plus_menu_chosen(std::string_view item);
void row_menu_chosen(std::string_view path, std::string_view item);
// The footer's delete button: the delete dialog for the selection, a toast without one.
void delete_pressed();

// A project or folder row's click: a click or double click toggles it open, any click selects it
// and makes its project current. `open` is what the row showed.
void folder_row_clicked(std::string_view path, RowClick click, bool open);
// A file row's click: a click opens the file, a right-click only selects it.
void file_row_clicked(std::string_view path, RowClick click);

} // namespace studio
