// Shortcuts: key presses matched against this frame's input and taken out of it.
#include "runtime/window/shortcut.h"

#include "runtime/failure.h"
#include "runtime/window/keys.h"
#include "runtime/window/script_input.h"
#include "runtime/window/shell.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <algorithm>
#include <vector>

namespace tarq {

bool shortcut(std::string_view keys, std::source_location loc) {
    const auto combo = key_combo_parse(keys);
    if (!combo)
        return false;
    current_ui(loc);
    ShellFrame* frame = ShellFrame::current();
    if (!frame)
        fail(kNoFrameMessage, loc);
    // A key named for what it types matches whichever key typed it, with or without its own ImGui name.
    const auto typed = key_typed_character(combo->key);
    const auto key = typed ? std::nullopt : imgui_key(combo->key);
    if (!typed && !key)
        return false; // no key of this keyboard is ever that key

    std::vector<ImGuiKey> taken;
    auto matches = [&](const InputEvent& e) {
        if (e.kind != InputKind::Key || !e.pressed || (typed ? e.character != *typed : e.key != *key))
            return false;
        if (!key_combo_fires(*combo, combo->key, key_mods(e.modifiers)))
            return false;
        taken.push_back(e.key);
        return true;
    };
    std::erase_if(frame->input().events, matches);
    if (taken.empty())
        return false;
    // ImGui took the press in before the frame began; locking the key hides it from every widget
    // that asks for it during the rest of this frame.
    for (ImGuiKey pressed : taken)
        if (pressed != ImGuiKey_None)
            ImGui::SetKeyOwner(pressed, ImHashStr("tarq-shortcut"), ImGuiInputFlags_LockThisFrame);
    return true;
}

} // namespace tarq
