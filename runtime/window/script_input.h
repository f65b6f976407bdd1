#pragma once
// The UI script harness on the window's side: script events turned into the window's input events,
// the raw-input hook's work for a scripted frame, scrolling a widget into view, and the forms of the
// register calls that ImGui widget code uses.
#include "runtime/window/input.h"
#include "runtime/window/registry.h"
#include "runtime/window/script_run.h"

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
// The window's event for a script event; nothing for a key ImGui has no key for. A key named for what
// it types ("plus") becomes the key that types it on the layout, with Shift when that needs it.
std::optional<InputEvent> input_event(const ScriptEvent& event);

// Before a scripted frame: the window counts as focused, the user's own input (keys, text, clipboard,
// pointer, wheel) is taken out, and the script's clock, modifiers and events of this frame go in.
// True when the script asks for a screenshot of this frame. Window thread.
bool script_input_apply(ScriptRun& run, RawInput& raw);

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
