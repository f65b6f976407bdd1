// The raw-input hook of a scripted frame, and script events in the window's terms.
// Sections: events · the hook
#include "runtime/window/script/script_hook.h"

#include "runtime/window/key_layout.h"
#include "runtime/window/script_input.h"

#include <algorithm>

namespace tarq {

// ---- events ----

std::optional<InputEvent> input_event(const ScriptEvent& e) {
    using K = ScriptEvent::Kind;
    const PointerButton button = e.button == ScriptButton::Secondary ? PointerButton::Secondary : PointerButton::Primary;
    switch (e.kind) {
    case K::PointerMoved: return InputEvent::pointer_moved(ImVec2(e.x, e.y));
    case K::PointerButton: return InputEvent::pointer_button(ImVec2(e.x, e.y), button, e.pressed, window_modifiers(e.mods));
    case K::Key: {
        Modifiers mods = window_modifiers(e.mods);
        // A key named for what it types is pressed as a person would type it on this layout.
        if (auto typed = key_typed_character(e.key)) {
            auto by = key_typing(key_layout(), *typed);
            if (!by)
                return std::nullopt;
            mods.shift = mods.shift || by->shift;
            return InputEvent::key_event(by->key, e.pressed, mods, false, *typed);
        }
        auto key = imgui_key(e.key);
        if (!key)
            return std::nullopt;
        const char32_t character = key_character(key_layout(), key_unshifted_character(*key), mods.shift);
        return InputEvent::key_event(*key, e.pressed, mods, false, character);
    }
    case K::Text: return InputEvent::text_event(e.text);
    case K::Paste: return InputEvent::paste(e.text);
    case K::Copy: return InputEvent::copy();
    case K::Cut: return InputEvent::cut();
    case K::Wheel: return InputEvent::wheel(ImVec2(e.x, e.y), window_modifiers(e.mods));
    }
    return std::nullopt;
}

// ---- the hook ----

namespace {
// What a person at the keyboard and mouse sends; window focus changes and screenshots stay.
bool is_user_input(const InputEvent& e) {
    switch (e.kind) {
    case InputKind::PointerMoved:
    case InputKind::PointerButton:
    case InputKind::PointerGone:
    case InputKind::Key:
    case InputKind::Text:
    case InputKind::Copy:
    case InputKind::Cut:
    case InputKind::Paste:
    case InputKind::Wheel:
        return true;
    case InputKind::Focus:
    case InputKind::Screenshot:
        return false;
    }
    return false;
}
} // namespace

bool script_input_apply(ScriptRun& run, RawInput& raw) {
    raw.focused = true;
    std::erase_if(raw.events, is_user_input);
    const Modifiers held = window_modifiers(run.mods);
    ScriptFrameInput frame = script_before_frame(run);
    raw.modifiers_at_start = held;
    raw.modifiers = window_modifiers(frame.modifiers);
    raw.time = frame.time;
    for (const auto& event : frame.events)
        if (auto converted = input_event(event))
            raw.events.push_back(std::move(*converted));
    return frame.screenshot;
}

} // namespace tarq
