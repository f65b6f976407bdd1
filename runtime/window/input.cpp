// The per-frame input list: SDL events into input events, and input events into ImGui's queue.
// Sections: events · SDL translation · keys · feeding ImGui
#include "runtime/window/input.h"

#include "runtime/window/key_layout.h"

#include "imgui_internal.h"

#include <SDL.h>

#include <cfloat>

namespace tarq {

// ---- events ----

Modifiers Modifiers::operator|(const Modifiers& other) const {
    // The values are matched by position, so their order must stay that of the members in
    // Modifiers: alt, ctrl, shift, mac_cmd, command.
    return {alt || other.alt, ctrl || other.ctrl, shift || other.shift, mac_cmd || other.mac_cmd,
            command || other.command};
}

// These factories name only the members their kind uses; the others keep the defaults of
// InputEvent. The initialisers must follow the order in which the members are declared, or the
// code does not compile.
InputEvent InputEvent::pointer_moved(ImVec2 pos) { return {.kind = InputKind::PointerMoved, .pos = pos}; }

InputEvent InputEvent::pointer_button(ImVec2 pos, PointerButton button, bool pressed, Modifiers modifiers) {
    return {.kind = InputKind::PointerButton, .pos = pos, .button = button, .pressed = pressed, .modifiers = modifiers};
}

InputEvent InputEvent::pointer_gone() { return {.kind = InputKind::PointerGone}; }

// The key may be ImGuiKey_None as long as `character` says what was typed; translate makes such
// events for keys ImGui has no name for.
InputEvent InputEvent::key_event(ImGuiKey key, bool pressed, Modifiers modifiers, bool repeat, char32_t character) {
    return {.kind = InputKind::Key,
            .pressed = pressed,
            .repeat = repeat,
            .key = key,
            .character = character,
            .modifiers = modifiers};
}

InputEvent InputEvent::text_event(std::string text) { return {.kind = InputKind::Text, .text = std::move(text)}; }

InputEvent InputEvent::copy() { return {.kind = InputKind::Copy}; }

InputEvent InputEvent::cut() { return {.kind = InputKind::Cut}; }

InputEvent InputEvent::paste(std::string text) { return {.kind = InputKind::Paste, .text = std::move(text)}; }

InputEvent InputEvent::wheel(ImVec2 delta_points, Modifiers modifiers) {
    return {.kind = InputKind::Wheel, .delta = delta_points, .modifiers = modifiers};
}

// The gained or lost state travels in `pressed`; there is no member of its own for it.
InputEvent InputEvent::focus(bool gained) { return {.kind = InputKind::Focus, .pressed = gained}; }

// The picture is shared, so copying the event, as ImGuiFeed::feed does with each event of a frame,
// does not copy the pixels.
InputEvent InputEvent::screenshot(std::shared_ptr<const Image> image) {
    return {.kind = InputKind::Screenshot, .image = std::move(image)};
}

namespace {

// Either flag is enough: the keyboard sets both together through modifiers_from_sdl, but an event
// built elsewhere may carry just one.
bool is_command(const Modifiers& m) { return m.command || m.ctrl; }

} // namespace

// Looks at the key and its modifiers only, not at `repeat`, so a held Ctrl+V counts as a paste
// again with each repeat. A release never counts. One press can fit two actions: Ctrl+Shift+Insert
// passes for both Copy and Paste, and the caller's order of asking decides.
bool is_clipboard_key(const InputEvent& e, InputKind action) {
    if (e.kind != InputKind::Key || !e.pressed)
        return false;
    switch (action) {
    case InputKind::Copy:
        return is_command(e.modifiers) && (e.key == ImGuiKey_C || e.key == ImGuiKey_Insert);
    case InputKind::Cut:
        return (is_command(e.modifiers) && e.key == ImGuiKey_X) || (e.modifiers.shift && e.key == ImGuiKey_Delete);
    case InputKind::Paste:
        return (is_command(e.modifiers) && e.key == ImGuiKey_V) || (e.modifiers.shift && e.key == ImGuiKey_Insert);
    default:
        return false;
    }
}

namespace {

// The KMOD masks cover the left and the right key alike. AltGr, which arrives as KMOD_MODE, sets
// no flag here, so a character typed with it is not taken for an Alt shortcut. `mac_cmd` stays
// false.
Modifiers modifiers_from_sdl(Uint16 mod) {
    Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.command = m.ctrl;
    return m;
}

// Buttons beyond the five known ones give nullopt, and translate then drops the event.
std::optional<PointerButton> button_from_sdl(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    case SDL_BUTTON_X1: return PointerButton::Extra1;
    case SDL_BUTTON_X2: return PointerButton::Extra2;
    default: return std::nullopt;
    }
}

// Typed text without control characters; SDL sends none, but a stray one must not act as a key.
std::string printable(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Without the unsigned cast, the bytes of a multi-byte UTF-8 character would be negative
        // where char is signed, fall below 0x20 and be lost. As it is, "é" (0xC3 0xA9) passes
        // whole, while "a\tb" becomes "ab".
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7f)
            out.push_back(*p);
    }
    return out;
}

std::string normalise_newlines(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '\r' directly before a '\n' is dropped: "a\r\nb" becomes "a\nb", and a lone '\r'
        // stays. The bounds check comes before the look ahead, so a '\r' at the very end is kept
        // as well.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

// ---- SDL translation ----

SdlInput::SdlInput(std::function<std::string()> clipboard) : m_clipboard(std::move(clipboard)) {}

// One SDL event gives none, one or two input events. The order of calls matters: mouse events take
// their modifiers from the last key event, because SDL does not put them into mouse events.
void SdlInput::translate(const SDL_Event& event, std::vector<InputEvent>& out) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
        out.push_back(InputEvent::pointer_moved(ImVec2(float(event.motion.x), float(event.motion.y))));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        auto button = button_from_sdl(event.button.button);
        if (!button)
            break;
        bool pressed = event.type == SDL_MOUSEBUTTONDOWN;
        // One bit for each held button, by its place in PointerButton: Middle is 2, so its bit is
        // 4. The mask is read when the pointer leaves the window.
        unsigned bit = 1u << unsigned(*button);
        m_buttons_down = pressed ? (m_buttons_down | bit) : (m_buttons_down & ~bit);
        out.push_back(InputEvent::pointer_button(ImVec2(float(event.button.x), float(event.button.y)), *button,
                                                 pressed, m_modifiers));
        break;
    }
    case SDL_MOUSEWHEEL: {
        // The precise values keep the fractions that touchpads and fine wheels send; the integer
        // fields would lose them.
        float x = event.wheel.preciseX;
        float y = event.wheel.preciseY;
        // SDL reports a flipped wheel with both signs reversed; negating them gives the same
        // meaning as for a normal wheel.
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
            x = -x;
            y = -y;
        }
        // SDL's x grows to the right; ours, like ImGui's, grows towards the start (left), as y does (up).
        out.push_back(InputEvent::wheel(ImVec2(-x * kPointsPerWheelLine, y * kPointsPerWheelLine), m_modifiers));
        break;
    }
    case SDL_TEXTINPUT: {
        std::string text = printable(event.text.text);
        if (!text.empty())
            out.push_back(InputEvent::text_event(std::move(text)));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Stored before the event is built, so that this key event and the mouse events after it
        // carry the state SDL reports here.
        m_modifiers = modifiers_from_sdl(event.key.keysym.mod);
        const SDL_Keycode sym = event.key.keysym.sym;
        ImGuiKey key = key_from_sdl(sym);
        // A printable key's code is the character it types unshifted on the layout; AltGr (X's third
        // level, which SDL calls Mode) types that level's character.
        const bool altgr = (event.key.keysym.mod & KMOD_MODE) != 0;
        // Codes with SDLK_SCANCODE_MASK belong to keys without a character of their own, such as
        // arrows and F keys, and to the keypad. Those go to keypad_character together with the Num
        // Lock state; the others are looked up on the layout.
        const char32_t character =
            sym > 0 && !(sym & SDLK_SCANCODE_MASK)
                ? key_character(key_layout(), char32_t(sym), m_modifiers.shift, altgr)
                : keypad_character(key, (event.key.keysym.mod & KMOD_NUM) != 0);
        // Dropped only when there is neither a name nor a character. A German "+" has no ImGui key
        // but does have a character, so it goes through.
        if (key == ImGuiKey_None && character == 0)
            break;
        bool pressed = event.type == SDL_KEYDOWN;
        InputEvent e = InputEvent::key_event(key, pressed, m_modifiers, event.key.repeat != 0, character);
        out.push_back(e);
        // The clipboard event goes in right after its key, so feed_events finds the key in the
        // same list and makes up no second one. Copy is asked first, so Ctrl+Shift+Insert copies
        // and does not paste.
        if (is_clipboard_key(e, InputKind::Copy)) {
            out.push_back(InputEvent::copy());
        } else if (is_clipboard_key(e, InputKind::Cut)) {
            out.push_back(InputEvent::cut());
        } else if (is_clipboard_key(e, InputKind::Paste) && m_clipboard) {
            // The clipboard is read now, at the key press, and the text travels in the event. An
            // empty clipboard gives no Paste event, though the key event is already in the list.
            std::string text = normalise_newlines(m_clipboard());
            if (!text.empty())
                out.push_back(InputEvent::paste(std::move(text)));
        }
        break;
    }
    case SDL_KEYMAPCHANGED:
        // Characters are looked up through key_layout(), so the remembered layout has to go when
        // the user switches to another.
        key_layout_forget();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
            // While a button is held the drag goes on outside the window; the release comes later.
            if (m_buttons_down == 0)
                out.push_back(InputEvent::pointer_gone());
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m_focused = true;
            out.push_back(InputEvent::focus(true));
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys released elsewhere never reach us; nothing counts as held any more.
            m_focused = false;
            m_modifiers = {};
            // A bit left set here would keep a later leave event from reporting the pointer as
            // gone, since the button's release may never arrive.
            m_buttons_down = 0;
            out.push_back(InputEvent::focus(false));
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// ---- keys ----

ImGuiKey key_from_sdl(int sdl_keycode) {
    // The ranges work because both enums number these keys in unbroken runs: SDLK_c is 2 past
    // SDLK_a, which gives ImGuiKey_A + 2, or ImGuiKey_C. Keys outside such runs are listed one by
    // one in the switch.
    if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z)
        return ImGuiKey(ImGuiKey_A + (sdl_keycode - SDLK_a));
    if (sdl_keycode >= SDLK_0 && sdl_keycode <= SDLK_9)
        return ImGuiKey(ImGuiKey_0 + (sdl_keycode - SDLK_0));
    if (sdl_keycode >= SDLK_F1 && sdl_keycode <= SDLK_F12)
        return ImGuiKey(ImGuiKey_F1 + (sdl_keycode - SDLK_F1));
    // A range apart from F1 to F12, because SDL's codes jump between F12 and F13.
    if (sdl_keycode >= SDLK_F13 && sdl_keycode <= SDLK_F24)
        return ImGuiKey(ImGuiKey_F13 + (sdl_keycode - SDLK_F13));
    // Keypad 0 is missing here on purpose: SDL numbers it after keypad 9, ImGui before keypad 1,
    // so the switch handles it.
    if (sdl_keycode >= SDLK_KP_1 && sdl_keycode <= SDLK_KP_9)
        return ImGuiKey(ImGuiKey_Keypad1 + (sdl_keycode - SDLK_KP_1));
    switch (sdl_keycode) {
    case SDLK_TAB: return ImGuiKey_Tab;
    case SDLK_LEFT: return ImGuiKey_LeftArrow;
    case SDLK_RIGHT: return ImGuiKey_RightArrow;
    case SDLK_UP: return ImGuiKey_UpArrow;
    case SDLK_DOWN: return ImGuiKey_DownArrow;
    case SDLK_PAGEUP: return ImGuiKey_PageUp;
    case SDLK_PAGEDOWN: return ImGuiKey_PageDown;
    case SDLK_HOME: return ImGuiKey_Home;
    case SDLK_END: return ImGuiKey_End;
    case SDLK_INSERT: return ImGuiKey_Insert;
    case SDLK_DELETE: return ImGuiKey_Delete;
    case SDLK_BACKSPACE: return ImGuiKey_Backspace;
    case SDLK_SPACE: return ImGuiKey_Space;
    case SDLK_RETURN: return ImGuiKey_Enter;
    case SDLK_ESCAPE: return ImGuiKey_Escape;
    case SDLK_QUOTE: return ImGuiKey_Apostrophe;
    case SDLK_COMMA: return ImGuiKey_Comma;
    case SDLK_MINUS: return ImGuiKey_Minus;
    case SDLK_PERIOD: return ImGuiKey_Period;
    case SDLK_SLASH: return ImGuiKey_Slash;
    case SDLK_SEMICOLON: return ImGuiKey_Semicolon;
    case SDLK_EQUALS: return ImGuiKey_Equal;
    case SDLK_LEFTBRACKET: return ImGuiKey_LeftBracket;
    case SDLK_BACKSLASH: return ImGuiKey_Backslash;
    case SDLK_RIGHTBRACKET: return ImGuiKey_RightBracket;
    case SDLK_BACKQUOTE: return ImGuiKey_GraveAccent;
    case SDLK_CAPSLOCK: return ImGuiKey_CapsLock;
    case SDLK_SCROLLLOCK: return ImGuiKey_ScrollLock;
    case SDLK_NUMLOCKCLEAR: return ImGuiKey_NumLock;
    case SDLK_PRINTSCREEN: return ImGuiKey_PrintScreen;
    case SDLK_PAUSE: return ImGuiKey_Pause;
    case SDLK_KP_0: return ImGuiKey_Keypad0;
    case SDLK_KP_PERIOD: return ImGuiKey_KeypadDecimal;
    case SDLK_KP_DIVIDE: return ImGuiKey_KeypadDivide;
    case SDLK_KP_MULTIPLY: return ImGuiKey_KeypadMultiply;
    case SDLK_KP_MINUS: return ImGuiKey_KeypadSubtract;
    case SDLK_KP_PLUS: return ImGuiKey_KeypadAdd;
    case SDLK_KP_ENTER: return ImGuiKey_KeypadEnter;
    case SDLK_KP_EQUALS: return ImGuiKey_KeypadEqual;
    case SDLK_LCTRL: return ImGuiKey_LeftCtrl;
    case SDLK_LSHIFT: return ImGuiKey_LeftShift;
    case SDLK_LALT: return ImGuiKey_LeftAlt;
    case SDLK_LGUI: return ImGuiKey_LeftSuper;
    case SDLK_RCTRL: return ImGuiKey_RightCtrl;
    case SDLK_RSHIFT: return ImGuiKey_RightShift;
    case SDLK_RALT: return ImGuiKey_RightAlt;
    case SDLK_RGUI: return ImGuiKey_RightSuper;
    case SDLK_APPLICATION: return ImGuiKey_Menu;
    case SDLK_AC_BACK: return ImGuiKey_AppBack;
    case SDLK_AC_FORWARD: return ImGuiKey_AppForward;
    default: return ImGuiKey_None;
    }
}

// ---- feeding ImGui ----

void ImGuiFeed::feed(const RawInput& input, ImGuiContext& ctx, double real_time) {
    // The order below is the order ImGui gets things in: focus, the modifiers held at the start,
    // events held back from the last frame, this frame's events, and last the modifiers held at
    // the end.
    ImGuiIO& io = ctx.IO;
    // ImGui reads the pasted text when it processes the paste key, which may be a frame later.
    if (ctx.InputEventsQueue.Size == 0)
        m_paste.reset();

    io.DisplaySize = input.screen_size;
    io.DisplayFramebufferScale = ImVec2(input.pixels_per_point, input.pixels_per_point);

    double now = input.time.value_or(real_time);
    // The first frame has no earlier time to compare with and counts as a sixtieth of a second.
    double dt = m_last_time ? now - *m_last_time : 1.0 / 60.0;
    // ImGui needs time to move forward; a clock that stands still still gets a sliver.
    io.DeltaTime = dt > 1e-6 ? float(dt) : 1e-6f;
    m_last_time = now;

    // Only a change is queued. m_fed_focus starts out true like ImGui's own state, so a window
    // that opens without focus reports that in its first frame.
    if (input.focused != m_fed_focus) {
        io.AddFocusEvent(input.focused);
        m_fed_focus = input.focused;
    }

    // ImGui scrolls five lines of its font per wheel unit; our deltas are in points.
    float font = ctx.FontBaseSize > 0.0f ? ctx.FontBaseSize : 13.0f;
    // With a 13 point font one wheel unit is 65 points, so a notch of 50 points is fed as about
    // 0.77 units. The factor is kept because wheel_in_points must multiply by the same number to
    // get the 50 back.
    float points_per_unit = 5.0f * font;
    m_points_per_wheel_unit = points_per_unit;

    if (input.modifiers_at_start)
        feed_modifiers(*input.modifiers_at_start, io);
    // What was held back comes first; only then this frame's own events.
    std::vector<InputEvent> events = std::move(m_held_back);
    // The member has to be empty here, since the assign further down fills it with what this frame
    // leaves over.
    m_held_back.clear();
    events.insert(events.end(), input.events.begin(), input.events.end());
    // `stop` is the index of the press to hold back, or the list's size. Everything from there on
    // is kept in order for the next call; with nothing to hold back the range is empty.
    std::size_t stop = feed_events(events, io, points_per_unit);
    m_held_back.assign(std::make_move_iterator(events.begin() + std::ptrdiff_t(stop)),
                       std::make_move_iterator(events.end()));
    feed_modifiers(input.modifiers, io);
}

// Works through the list until it ends or a press has to wait. m_pointer follows each position
// given to ImGui, while `pointer_before` stays at the place from before this call.
std::size_t ImGuiFeed::feed_events(const std::vector<InputEvent>& events, ImGuiIO& io, float points_per_unit) {
    // Searches the whole list, not just the events before the current one, so it makes no
    // difference whether the key stands before or after its clipboard event.
    auto has_key_for = [&](InputKind action) {
        for (const auto& e : events)
            if (is_clipboard_key(e, action))
                return true;
        return false;
    };
    const ImVec2 pointer_before = m_pointer;
    // Compares with the start of the call, not with the latest move. With the pointer at (10, 10),
    // a move to (50, 50) and a press there, the press waits. In the next call the start is already
    // (50, 50), so the same press goes through.
    auto moved = [&](ImVec2 pos) { return pos.x != pointer_before.x || pos.y != pointer_before.y; };

    for (std::size_t i = 0; i < events.size(); ++i) {
        const InputEvent& e = events[i];
        switch (e.kind) {
        case InputKind::PointerMoved:
            io.AddMousePosEvent(e.pos.x, e.pos.y);
            m_pointer = e.pos;
            break;
        case InputKind::PointerGone:
            // ImGui takes -FLT_MAX in both coordinates to mean that there is no mouse position.
            io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
            m_pointer = ImVec2(-FLT_MAX, -FLT_MAX);
            break;
        case InputKind::PointerButton:
            if (e.pressed && moved(e.pos)) {
                // ImGui sees the pointer there for one frame; the press and what follows go next frame.
                if (m_pointer.x != e.pos.x || m_pointer.y != e.pos.y) {
                    io.AddMousePosEvent(e.pos.x, e.pos.y);
                    m_pointer = e.pos;
                }
                return i;
            }
            // Modifiers go in before the button, key or wheel they belong to; ImGui processes its
            // queue in order, so a Ctrl+click fed the other way round could be seen as a plain
            // click.
            feed_modifiers(e.modifiers, io);
            io.AddMousePosEvent(e.pos.x, e.pos.y);
            io.AddMouseButtonEvent(int(e.button), e.pressed);
            m_pointer = e.pos;
            break;
        case InputKind::Key:
            // Shift for a capital is fed with the next key that goes in, or at the frame's end.
            if (typed_by_text(e, io.WantTextInput))
                break;
            feed_modifiers(e.modifiers, io);
            io.AddKeyEvent(e.key, e.pressed);
            break;
        case InputKind::Text:
            io.AddInputCharactersUTF8(e.text.c_str());
            break;
        case InputKind::Wheel:
            feed_modifiers(e.modifiers, io);
            // Converts points to ImGui's wheel units with the factor that feed worked out for this
            // frame's font.
            io.AddMouseWheelEvent(e.delta.x / points_per_unit, e.delta.y / points_per_unit);
            break;
        // ImGui's text fields copy, cut and paste on their keys. An event that came without its key
        // (a script's "paste") gets the key made up for it; one that came with it needs nothing more.
        case InputKind::Copy:
            if (!has_key_for(InputKind::Copy))
                tap_shortcut(ImGuiKey_C, io);
            break;
        case InputKind::Cut:
            if (!has_key_for(InputKind::Cut))
                tap_shortcut(ImGuiKey_X, io);
            break;
        case InputKind::Paste:
            // Stored before the key is made up, so that clipboard_get finds this text whenever
            // ImGui comes to process the key. A second paste replaces the first.
            m_paste = e.text;
            if (!has_key_for(InputKind::Paste))
                tap_shortcut(ImGuiKey_V, io);
            break;
        case InputKind::Focus:
        case InputKind::Screenshot:
            break;
        }
    }
    return events.size();
}

// Decides at the press and remembers it in m_typing_keys. For a plain "a" in a text field the bit
// is set and the press left out; the release finds the bit, clears it and is left out too, even if
// the field has lost the keyboard by then. Otherwise ImGui would see half of a key stroke.
bool ImGuiFeed::typed_by_text(const InputEvent& e, bool text_wanted) {
    // Keys without a name have no place in the bitset, whose index counts from
    // ImGuiKey_NamedKey_BEGIN.
    if (e.key < ImGuiKey_NamedKey_BEGIN || e.key >= ImGuiKey_NamedKey_END)
        return false;
    const auto index = std::size_t(e.key - ImGuiKey_NamedKey_BEGIN);
    if (!e.pressed) {
        // A release goes the way its press went.
        const bool held = m_typing_keys.test(index);
        m_typing_keys.reset(index);
        return held;
    }
    // While a text field has the keyboard, a key that types a character comes as that character: ImGui
    // takes one key change a frame beside typed text, so with the keys fed too, fast typing would go
    // in at a character a frame. Shortcuts (Ctrl, Alt) keep their keys.
    const bool typing = text_wanted && e.character >= 0x20 && e.character != 0x7F && !is_command(e.modifiers)
                        && !e.modifiers.alt;
    // A repeat of a key that was left out stays left out, even when no field wants text any more,
    // so ImGui never sees such a key begin in mid-hold.
    m_typing_keys.set(index, typing || (e.repeat && m_typing_keys.test(index)));
    return m_typing_keys.test(index);
}

// Replaces the scroll target ImGui has just set, counting from the current scroll position. At 200
// points, one notch down is -50 points and gives a target of 250. It does nothing unless ImGui
// scrolled a window by wheel in this very frame.
void ImGuiFeed::wheel_in_points(ImGuiContext& ctx) const {
    ImGuiWindow* window = ctx.WheelingWindow;
    if (!window || ctx.WheelingWindowScrolledFrame != ctx.FrameCount)
        return;
    ImVec2 wheel(ctx.IO.MouseWheelH, ctx.IO.MouseWheel);
    // Mirrors ImGui's own handling of Shift with the wheel, where the vertical wheel scrolls
    // sideways.
    if (ctx.IO.MouseWheelRequestAxisSwap)
        wheel = ImVec2(wheel.y, 0.0f);
    // The window holds the target within its range when it next begins.
    if (wheel.x != 0.0f && window->ScrollTarget.x != FLT_MAX)
        window->ScrollTarget.x = window->Scroll.x - wheel.x * m_points_per_wheel_unit;
    if (wheel.y != 0.0f && window->ScrollTarget.y != FLT_MAX)
        window->ScrollTarget.y = window->Scroll.y - wheel.y * m_points_per_wheel_unit;
}

bool ImGuiFeed::pending(const ImGuiContext& ctx) const {
    return !m_held_back.empty() || ctx.InputEventsQueue.Size > 0;
}

void ImGuiFeed::install_clipboard(ImGuiIO& io) {
    // ImGui keeps this raw pointer and hands it to clipboard_get, so the feed must stay at its
    // address for as long as ImGui may paste.
    io.ClipboardUserData = this;
    io.GetClipboardTextFn = clipboard_get;
    io.SetClipboardTextFn = clipboard_set;
}

const char* ImGuiFeed::clipboard_get(void* user) {
    auto* feed = static_cast<ImGuiFeed*>(user);
    if (feed->m_paste) {
        // Copied into the member because ImGui gets a bare pointer, which must stay valid after
        // the return. It holds until the next call. m_paste itself is left in place and is dropped
        // by feed once ImGui's queue is empty.
        feed->m_clipboard = *feed->m_paste;
    } else {
        char* text = SDL_GetClipboardText();
        feed->m_clipboard = text ? text : "";
        // SDL allocates the text for the caller, who has to free it; the copy above is already
        // made.
        SDL_free(text);
    }
    return feed->m_clipboard.c_str();
}

void ImGuiFeed::clipboard_set(void*, const char* text) { SDL_SetClipboardText(text); }

// Queues only the differences from what was fed last, so it can be called before each event at no
// cost. `ctrl` and `command` both end up as ImGui's Ctrl, and a change between the two queues
// nothing.
void ImGuiFeed::feed_modifiers(const Modifiers& modifiers, ImGuiIO& io) {
    const bool ctrl = is_command(modifiers);
    if (ctrl != is_command(m_fed_modifiers))
        io.AddKeyEvent(ImGuiMod_Ctrl, ctrl);
    if (modifiers.shift != m_fed_modifiers.shift)
        io.AddKeyEvent(ImGuiMod_Shift, modifiers.shift);
    if (modifiers.alt != m_fed_modifiers.alt)
        io.AddKeyEvent(ImGuiMod_Alt, modifiers.alt);
    if (modifiers.mac_cmd != m_fed_modifiers.mac_cmd)
        io.AddKeyEvent(ImGuiMod_Super, modifiers.mac_cmd);
    m_fed_modifiers = modifiers;
}

void ImGuiFeed::tap_shortcut(ImGuiKey key, ImGuiIO& io) {
    // A copy is needed: feed_modifiers overwrites m_fed_modifiers, and the last call must bring
    // back what was held before the tap. If Ctrl was already down, neither call queues a Ctrl
    // change.
    const Modifiers held = m_fed_modifiers;
    Modifiers with_ctrl = held;
    with_ctrl.ctrl = with_ctrl.command = true;
    feed_modifiers(with_ctrl, io);
    io.AddKeyEvent(key, true);
    io.AddKeyEvent(key, false);
    feed_modifiers(held, io);
}

} // namespace tarq
