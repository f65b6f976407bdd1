#pragma once
// runtime/window/script/: the UI script harness that drives a window from TARQ_UI_SCRIPT: the
// script language, the run of its steps, this raw-input hook, and the application object that
// window_run starts. It uses the window's top level only; the label registry that widgets record
// into and the automation settings are the top level's (registry.h, automation.h).
//
// The raw-input hook of a scripted frame: script events turned into the window's input events, and
// the user's own input taken out.
#include "runtime/window/input.h"
#include "runtime/window/script/script_run.h"

#include <optional>

namespace tarq {

// The window's event for a script event; nothing for a key ImGui has no key for. A key named for what
// it types ("plus") becomes the key that types it on the layout, with Shift when that needs it.
std::optional<InputEvent> input_event(const ScriptEvent& event);

// Before a scripted frame: the window counts as focused, the user's own input (keys, text, clipboard,
// pointer, wheel) is taken out, and the script's clock, modifiers and events of this frame go in.
// True when the script asks for a screenshot of this frame. Window thread.
bool script_input_apply(ScriptRun& run, RawInput& raw);

} // namespace tarq
