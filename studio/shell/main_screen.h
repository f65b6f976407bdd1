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

// ---- the top bar ----

// The width in points the bar needs at level 0, 1 or 2: its items' widths as the bar last drew them
// (top_bar_item_drawn; an item not drawn yet by its text and a widget's padding), the gaps, and the
// Ui's spacing between items. Inside a frame.
double top_bar_fit(unsigned level);
// The bar's detail level this frame: 0 while the window has no width yet, else the first of 0, 1
// and 2 whose fit plus 24 the width reaches, else 3.
unsigned top_bar_level();

enum class TopBarKind { Logo, Title, Location, Gap, Button, PrimaryButton, IconButton, Badge, Spinner,
                        RowStart, DevMenu, Avatar, RowEnd };
enum class TopBarAction { None, Check, Preview, Publish, Versions, Coop, PopOut, SaveRefresh, Settings,
                          Invite, Update, WhatsNew };
// One thing the bar draws, in order: a label's or button's text, an icon button's glyph and hover
// text, a badge's text, an avatar's e-mail, a gap's points; what a click on it asks for.
struct TopBarItem {
    TopBarKind kind;
    tarq::Text text{};
    tarq::Text hover{};
    TopBarAction action = TopBarAction::None;
    double points = 0;
};
// Everything the bar draws at that level, from the state of this moment.
std::vector<TopBarItem> top_bar_items(unsigned level);
// Records the width the item was drawn at, for the fit of later frames.
void top_bar_item_drawn(const TopBarItem& item, double width);
// A click's effect: the view toggles, Check, Preview, Publish, the pop-out, Save & refresh, the
// invite dialog, the update, What's new (its prompt copied, the notice opened).
void top_bar_act(TopBarAction action, bool phase_empty);

} // namespace studio
