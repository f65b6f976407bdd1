// Shortcuts: key presses matched against this frame's input and taken out of it.
#include "runtime/window/shortcut.h"

#include "runtime/failure.h"
#include "runtime/window/keys.h"
#include "runtime/window/script_input.h"
#include "runtime/window/shell.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <algorithm>

namespace tarq {

bool shortcut(std::string_view keys, std::source_location loc) {
    const auto combo = key_combo_parse(keys);
    if (!combo)
        return false;
    current_ui(loc);
    ShellFrame* frame = ShellFrame::current();
    if (!frame)
        fail(kNoFrameMessage, loc);
    const auto key = imgui_key(combo->key);
    if (!key)
        return false; // no key of this keyboard is ever that key

    auto matches = [&](const InputEvent& e) {
        return e.kind == InputKind::Key && e.pressed && e.key == *key
               && key_combo_fires(*combo, combo->key, key_mods(e.modifiers));
    };
    const auto removed = std::erase_if(frame->input().events, matches);
    if (removed == 0)
        return false;
    // ImGui took the press in before the frame began; locking the key hides it from every widget
    // that asks for it during the rest of this frame.
    ImGui::SetKeyOwner(*key, ImHashStr("tarq-shortcut"), ImGuiInputFlags_LockThisFrame);
    return true;
}

} // namespace tarq
