#pragma once
// runtime/window/terminal/: terminal sessions (the pseudo-terminal and libvterm's screen, no toolkit),
// their colours and keys, and this widget that draws one. It uses the window's top level only.
// The terminal built-in: a live terminal session drawn in the current Ui every frame, with the frame's
// keys, pastes, clicks and wheel turns forwarded to its program.
#include "runtime/text.h"
#include "runtime/window/input.h"
#include "runtime/window/terminal/terminal_input.h"

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// Starts session `id` with `program`, `args` and working folder `cwd` (empty: this process's) when
// there is none, else finds it; sizes it to the space the current Ui offers; forwards this frame's
// input to it (keyboard and paste only while it has the keyboard focus, which a click gives); draws
// it. When the program cannot start, shows why instead and tries again on the next call. Fails
// outside the program's frame. Window thread.
void terminal(std::string_view id, std::string_view program, const std::vector<Text>& args, std::string_view cwd,
              std::source_location loc = std::source_location::current());

struct TerminalKeyboard {
    std::string bytes;
    TerminalPageMove page = TerminalPageMove::None; // the last page move of the events
};

// The bytes of the frame's pastes, typed text and key presses for the program, in order, in Linux
// terminal conventions: Ctrl+Shift+V and Shift+Insert paste, Ctrl+Shift+C copies (there is no
// selection: nothing), and Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Insert are the program's keys, so the copy,
// cut or paste the window makes of them sends nothing.
TerminalKeyboard terminal_keyboard_bytes(const std::vector<InputEvent>& events, const TerminalModes& modes);

// Mouse reports for the frame's primary-button presses and releases inside the terminal's rect (edges
// included); releases only when the program asked for more than presses. Empty while it asked for none.
std::string terminal_button_reports(const std::vector<InputEvent>& events, const TerminalModes& modes,
                                    const TerminalGeometry& geometry, TerminalSize size);

// The frame's vertical wheel movement in points, positive away from the user.
float terminal_wheel_delta(const std::vector<InputEvent>& events);

// The scrolled-back badge's text: "↑ 3 lines up  ·  scroll down or type to return".
std::string terminal_badge_text(std::uint64_t lines);

} // namespace tarq
