// The window's side of a UI script run: conversions into ImGui's and the shell's terms, scrolling
// for taps, and the register calls of ImGui items.
// Sections: conversions · scrolling · ImGui items
#include "runtime/window/script_input.h"

#include "runtime/window/automation.h"

#include "imgui_internal.h"

#include <algorithm>
#include <array>

namespace tarq {

// ---- conversions ----

std::optional<ImGuiKey> imgui_key(Key key) {
    switch (key) {
    case Key::Down: return ImGuiKey_DownArrow;
    case Key::Left: return ImGuiKey_LeftArrow;
    case Key::Right: return ImGuiKey_RightArrow;
    case Key::Up: return ImGuiKey_UpArrow;
    case Key::Escape: return ImGuiKey_Escape;
    case Key::Tab: return ImGuiKey_Tab;
    case Key::Backspace: return ImGuiKey_Backspace;
    case Key::Enter: return ImGuiKey_Enter;
    case Key::Insert: return ImGuiKey_Insert;
    case Key::Delete: return ImGuiKey_Delete;
    case Key::Home: return ImGuiKey_Home;
    case Key::End: return ImGuiKey_End;
    case Key::PageUp: return ImGuiKey_PageUp;
    case Key::PageDown: return ImGuiKey_PageDown;
    case Key::Space: return ImGuiKey_Space;
    case Key::Comma: return ImGuiKey_Comma;
    case Key::Minus: return ImGuiKey_Minus;
    case Key::Period: return ImGuiKey_Period;
    case Key::Equals: return ImGuiKey_Equal;
    case Key::Semicolon: return ImGuiKey_Semicolon;
    case Key::OpenBracket: return ImGuiKey_LeftBracket;
    case Key::CloseBracket: return ImGuiKey_RightBracket;
    case Key::Backtick: return ImGuiKey_GraveAccent;
    case Key::Backslash: return ImGuiKey_Backslash;
    case Key::Slash: return ImGuiKey_Slash;
    case Key::Quote: return ImGuiKey_Apostrophe;
    // Keys of a layout rather than of a keyboard: whichever key types them (key_layout.h).
    case Key::Copy:
    case Key::Cut:
    case Key::Paste:
    case Key::Colon:
    case Key::Plus:
    case Key::Pipe:
    case Key::Questionmark:
        return std::nullopt;
    default:
        break;
    }
    if (key >= Key::Num0 && key <= Key::Num9)
        return ImGuiKey(ImGuiKey_0 + (int(key) - int(Key::Num0)));
    if (key >= Key::A && key <= Key::Z)
        return ImGuiKey(ImGuiKey_A + (int(key) - int(Key::A)));
    if (key >= Key::F1 && key <= Key::F24)
        return ImGuiKey(ImGuiKey_F1 + (int(key) - int(Key::F1)));
    return std::nullopt; // F25 and above
}

std::optional<Key> key_from_imgui(ImGuiKey key) {
    // Built once from imgui_key, so the two directions cannot disagree.
    static const auto table = [] {
        std::array<std::optional<Key>, ImGuiKey_NamedKey_END - ImGuiKey_NamedKey_BEGIN> keys{};
        for (int k = 0; k <= int(Key::F35); ++k)
            if (auto imgui = imgui_key(Key(k)))
                keys[std::size_t(*imgui - ImGuiKey_NamedKey_BEGIN)] = Key(k);
        return keys;
    }();
    if (key < ImGuiKey_NamedKey_BEGIN || key >= ImGuiKey_NamedKey_END)
        return std::nullopt;
    return table[std::size_t(key - ImGuiKey_NamedKey_BEGIN)];
}

Modifiers window_modifiers(const KeyMods& mods) {
    Modifiers m;
    m.alt = mods.alt;
    m.shift = mods.shift;
    m.ctrl = m.command = mods.command;
    return m;
}

KeyMods key_mods(const Modifiers& m) { return {.alt = m.alt, .shift = m.shift, .command = m.command || m.ctrl}; }

// ---- scrolling ----

void scroll_into_view(const Rect& rect) {
    // ImGui itself scrolls the areas around a child only far enough to show the child's part: each
    // enclosing area centres the target here, from the innermost out.
    ImRect target(rect.min_x, rect.min_y, rect.max_x, rect.max_y);
    const ImGuiScrollFlags centred =
        ImGuiScrollFlags_AlwaysCenterX | ImGuiScrollFlags_AlwaysCenterY | ImGuiScrollFlags_NoScrollParent;
    for (ImGuiWindow* window = ImGui::GetCurrentWindow(); window;
         window = (window->Flags & ImGuiWindowFlags_ChildWindow) ? window->ParentWindow : nullptr) {
        const ImVec2 moved = ImGui::ScrollToRectEx(window, target, centred);
        target.Translate(ImVec2(-moved.x, -moved.y));
    }
}

// ---- ImGui items ----

Rect last_item_rect() {
    ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x, max.y};
}

Rect current_clip_rect() {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 min = draw->GetClipRectMin(), max = draw->GetClipRectMax();
    return {min.x, min.y, max.x, max.y};
}

void label_register_item(std::string_view text) {
    if (window_scripted())
        label_register(text, last_item_rect(), current_clip_rect());
}

void field_register_item(std::string_view text) {
    if (window_scripted())
        field_focus_check(text, last_item_rect(), current_clip_rect());
}

} // namespace tarq
