#pragma once
// Menus and choices: the menu button with its popup list and submenus, the items of any open menu,
// the segmented choice, and the drop-down with its option list. Results are recomputed every frame;
// ImGui keeps only whether a menu is open. Every clickable text is registered as a script label.
// All fail with "window widgets can only be used while fn frame() is drawing" outside a frame.
// Window thread only.
#include "runtime/text.h"

#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

namespace tarq {

// A button with the title at 15 points that opens a list of the items below it: "-" a separator,
// "a > b" entry b of submenu a, anything else a plain item (menu_items.h). The clicked item's whole
// text ("a > b" for a submenu entry) in the frame of the click, else "".
Text menu_button(std::string_view title, std::span<const Text> items,
                 std::source_location loc = std::source_location::current());
Text menu_button(std::string_view title, std::initializer_list<std::string_view> items,
                 std::source_location loc = std::source_location::current());

// The items drawn as menu_button's popup draws them, for a menu or context menu that the caller opened
// (inside an ImGui popup); closes that popup when an item is clicked. The clicked item's text, else "".
Text menu_items(std::span<const Text> items, std::source_location loc = std::source_location::current());

// The options side by side in one framed strip, the one equal to `current` selected. The option clicked
// in this frame, else `current` (the program stores it and passes it back; the widget keeps nothing).
Text segmented(std::span<const Text> options, std::string_view current,
               std::source_location loc = std::source_location::current());
Text segmented(std::initializer_list<std::string_view> options, std::string_view current,
               std::source_location loc = std::source_location::current());

// The option list of a drop-down: a selectable label per option, highlighted when it equals `current`,
// each registered. The option clicked now, else `current`.
Text option_list(std::span<const Text> options, std::string_view current,
                 std::source_location loc = std::source_location::current());
// A drop-down box showing `current` that opens the option list below it; id from `name` in the Ui.
// The option chosen now, else `current`.
Text dropdown(std::string_view name, std::string_view current, std::span<const Text> options,
              std::source_location loc = std::source_location::current());
// As dropdown, its box registered for scripts under `script_name` too: a name that stays the same
// while the option shown changes.
Text dropdown(std::string_view name, std::string_view current, std::span<const Text> options,
              std::string_view script_name, std::source_location loc = std::source_location::current());

} // namespace tarq
