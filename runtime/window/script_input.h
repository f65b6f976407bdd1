#pragma once
// The UI script harness in the window's terms, as widgets and shortcuts use it: the grammar's keys
// as ImGui's, scrolling a widget into view, and the forms of the register calls that ImGui widget
// code uses. Running a script is the script family's (script/script_hook.h).
#include "runtime/window/input.h"
#include "runtime/window/keys.h"
#include "runtime/window/registry.h"

#include <optional>
#include <string_view>

namespace tarq {

// The ImGui key of a key the grammar names; nothing for the few ImGui has no key for (Copy, Cut,
// Paste, Colon, Plus, Pipe, Questionmark, F25 to F35).
std::optional<ImGuiKey> imgui_key(Key key);
// The key the grammar names for an ImGui key: the inverse of imgui_key; nothing for keys it has no name for.
std::optional<Key> key_from_imgui(ImGuiKey key);
// The window's modifiers for the grammar's: command is Ctrl here, so both flags are set.
Modifiers window_modifiers(const KeyMods& mods);
// The grammar's modifiers of the window's: command when Ctrl or the command key is down.
KeyMods key_mods(const Modifiers& modifiers);
// Scrolls the current ImGui window, and the windows around it, so that the rect is centred. The
// registry calls it while the widget that a tap waits for is drawn.
void scroll_into_view(const Rect& rect);

// The last ImGui item's rect, and the clip rect it is drawn under, in window points.
Rect last_item_rect();
Rect current_clip_rect();
// label_register / field_focus_check for the ImGui item just submitted.
void label_register_item(std::string_view text);
void field_register_item(std::string_view text);

} // namespace tarq
