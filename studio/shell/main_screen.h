#pragma once
// The main screen's decisions, apart from their drawing so that tests can ask them. Main thread.
#include "runtime/text.h"

#include <string_view>
#include <vector>

namespace studio {

// ---- background steps ----

// How long the window may idle, in seconds, by the state at the start of the frame: 1 while a build
// phase runs or while Auto-preview runs with the assistant popped out, 2 while shared projects
// exist, else 5.
double repaint_interval();
// Autosave's part of a frame: every tab with unsaved edits written, and at most once a second the
// tabs without edits read again ("files.next"). Nothing at all while autosave is off.
void autosave_step();
// A preview build asked for while a program ran: started, and the request cleared, once `phase` is
// empty. True when it started one (the live preview step then sits this frame out).
bool preview_restart_step(std::string_view phase);
// "cmd+s", "cmd+r" or else "cmd+enter", "cmd+shift+k": each press acted on and taken out of the
// frame's input before any panel draws. Inside a frame.
void shortcuts_step();

// ---- layout ----

// The centre views with a page of their own; every other value of "view" is the editor.
enum class CentreView { Editor, Settings, License, Publish, PublishLicense, Coop };
// The view a value of state "view" names: exact bytes only ("Settings" and "settings " are the editor).
CentreView centre_view_named(std::string_view view);
// The right panel shows beside the editor view only, in a window 860 wide or more (or of no known width).
bool right_panel_shown(std::string_view view, double window_width);
// "Tarq Studio · " + engine, then " · " + state "proj" when a project is open.
tarq::Text popout_title();

// The status line's labels after the app icon, left to right; the file label is drawn apart, in a
// row of its own, and is empty while no file is open.
struct StatusLine {
    std::vector<tarq::Text> labels;
    tarq::Text file;
};
StatusLine status_line();

} // namespace studio
