#pragma once
// The window's input as one ordered list of events per frame. SDL events are translated into it, the
// application's raw-input hook may read, strip or add events, and then the list is fed to Dear ImGui.
#include "imgui.h"

#include <bitset>
#include <cfloat>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

union SDL_Event;

namespace tarq {

// The five modifier flags. On Linux the command key is Ctrl, so `command` and `ctrl` go together;
// `mac_cmd` (the Command key of a Mac) is never set by the keyboard here.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;

    bool operator==(const Modifiers&) const = default;
    Modifiers operator|(const Modifiers& other) const;
    bool any() const { return alt || ctrl || shift || mac_cmd || command; }
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

// A picture of the window: physical pixels, 8-bit RGBA, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class InputKind : std::uint8_t {
    PointerMoved, // pos
    PointerButton, // pos, button, pressed, modifiers
    PointerGone,  // the pointer left the window
    Key,          // key, pressed, repeat, modifiers
    Text,         // text typed (no control characters)
    Copy,
    Cut,
    Paste,        // text: what is pasted
    Wheel,        // delta in points (positive y: towards the start), modifiers
    Focus,        // pressed: the window gained (true) or lost (false) the keyboard focus
    Screenshot,   // image: the window as the last frame drew it, asked for with ShellFrame::request_screenshot
};

struct InputEvent {
    InputKind kind = InputKind::PointerMoved;
    ImVec2 pos{};
    ImVec2 delta{};
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    bool repeat = false;
    ImGuiKey key = ImGuiKey_None;      // ImGuiKey_None for a key ImGui has no name for (a German "+")
    char32_t character = 0;            // what the key types on the layout with its Shift; 0: nothing
    Modifiers modifiers{};
    std::string text{};
    std::shared_ptr<const Image> image{};

    static InputEvent pointer_moved(ImVec2 pos);
    static InputEvent pointer_button(ImVec2 pos, PointerButton button, bool pressed, Modifiers modifiers = {});
    static InputEvent pointer_gone();
    static InputEvent key_event(ImGuiKey key, bool pressed, Modifiers modifiers = {}, bool repeat = false,
                                char32_t character = 0);
    static InputEvent text_event(std::string text);
    static InputEvent copy();
    static InputEvent cut();
    static InputEvent paste(std::string text);
    static InputEvent wheel(ImVec2 delta_points, Modifiers modifiers = {});
    static InputEvent focus(bool gained);
    static InputEvent screenshot(std::shared_ptr<const Image> image);
};

// Everything one frame gets from the outside world, before ImGui sees it.
struct RawInput {
    std::vector<InputEvent> events;  // in the order they happened
    Modifiers modifiers;             // held after the last event
    // Held before the first event, when they changed between frames without a key event to say so
    // (a script's "mods" and the end of a scripted key): fed first, so that typed text comes after.
    std::optional<Modifiers> modifiers_at_start;
    std::optional<double> time;      // seconds; when set, the frame's time instead of the real clock
    bool focused = false;            // whether the window has the keyboard focus
    ImVec2 screen_size{};            // the window's inner size in points
    float pixels_per_point = 1.0f;
};

// Whether the event is a press of a key that copies, cuts or pastes (`action` is Copy, Cut or Paste):
// Ctrl+C or Ctrl+Insert, Ctrl+X or Shift+Delete, Ctrl+V or Shift+Insert. The clipboard keys of text
// fields: what ImGui's own text fields also answer to.
bool is_clipboard_key(const InputEvent& event, InputKind action);

// A mouse wheel notch scrolls this many points.
inline constexpr float kPointsPerWheelLine = 50.0f;

// Turns SDL events into input events. Holds what SDL does not repeat in every event: the modifiers
// and the buttons held.
class SdlInput {
public:
    // `clipboard` reads the system clipboard for a paste key (SDL's clipboard in the window).
    explicit SdlInput(std::function<std::string()> clipboard);
    // Appends the input events of one SDL event, in order.
    void translate(const SDL_Event& event, std::vector<InputEvent>& out);
    Modifiers modifiers() const { return m_modifiers; }
    bool focused() const { return m_focused; }

private:
    std::function<std::string()> m_clipboard;
    Modifiers m_modifiers;
    unsigned m_buttons_down = 0;
    bool m_focused = true; // until SDL says otherwise: without a window manager it may never say
};

// The ImGui key of an SDL key code; ImGuiKey_None for keys ImGui has no name for.
ImGuiKey key_from_sdl(int sdl_keycode);

// Feeds a frame's input into ImGui's event queue. ImGui trickles that queue: a press and a release
// of one frame are seen in two consecutive frames, so a frame must follow while `pending` is true.
// ImGui also gives a press only to a window the pointer was over in the frame before, so a press that
// comes after the pointer moved in the same frame waits, with what follows it, for the next frame.
class ImGuiFeed {
public:
    // Queues what was held back, then the frame's events, its modifiers, focus and time. Before
    // ImGui::NewFrame.
    void feed(const RawInput& input, ImGuiContext& ctx, double real_time);
    // Right after ImGui::NewFrame: ImGui scrolled the wheeled area by a step of its own (a few lines,
    // less in a short area); it moves by the wheel's points instead.
    void wheel_in_points(ImGuiContext& ctx) const;
    // True while events wait: held back here or queued in ImGui and not yet processed.
    bool pending(const ImGuiContext& ctx) const;
    // Makes ImGui's own copy and paste use the system clipboard, except that a paste key reads the
    // text of the paste event that came with it (a script's paste never touches the clipboard).
    void install_clipboard(ImGuiIO& io);

private:
    static const char* clipboard_get(void* feed);
    static void clipboard_set(void* feed, const char* text);

    // Queues the events; returns where it stopped (at a press to hold back) or their count.
    std::size_t feed_events(const std::vector<InputEvent>& events, ImGuiIO& io, float points_per_unit);
    void feed_modifiers(const Modifiers& modifiers, ImGuiIO& io);
    void tap_shortcut(ImGuiKey key, ImGuiIO& io);

    // Whether a key event is left out because its text event types it; a release follows its press.
    bool typed_by_text(const InputEvent& e, bool text_wanted);

    std::vector<InputEvent> m_held_back;
    std::bitset<ImGuiKey_NamedKey_COUNT> m_typing_keys; // pressed keys whose events are left out
    float m_points_per_wheel_unit = 1.0f; // how feed turned points into ImGui's wheel units
    ImVec2 m_pointer{-FLT_MAX, -FLT_MAX};    // where ImGui has the pointer once the fed events are processed

    Modifiers m_fed_modifiers;
    bool m_fed_focus = true; // ImGui starts out focused
    std::optional<double> m_last_time;
    std::optional<std::string> m_paste; // the latest pasted text until ImGui has processed its key
    std::string m_clipboard;            // what clipboard_get last handed to ImGui
};

} // namespace tarq
