#pragma once
// The Studio shell's services: the per-frame function, boot, the settings file, Studio's clock and
// the small path, text and version helpers every area uses. Main thread unless a line says otherwise.
#include "runtime/text.h"

#include <optional>
#include <string_view>

namespace studio {

// ---- frame and boot ----

// Studio's per-frame function (a tarq::FrameFunction): boot while "boot" is empty, then the screen
// named by "screen". Called by the window's frame host only.
void frame();
// Brings Studio to a screen: sign-in, terms, or main with the workspace prepared. Never fails: a
// folder or file it cannot make shows a toast and an "output" line. Inside a frame.
void studio_boot();
// The main screen: the background steps in their order, then the panels. Inside a frame.
void main_screen_draw();

// ---- main screen panels ----

// The status line's row of dim labels: version, Core, problems, Co-Op, the open file. Reads state only.
void status_bar_draw();
// The centre by state "view": one of the five pages in its scroll area, else the output panel under
// the editor.
void centre_view_draw();

// The top bar across the main screen, at the most detailed level that fits the window.
void top_bar_draw();

// The modal dialog of the kind in state "dialog", over the other panels; OK runs its action.
void dialog_draw();

// ---- the settings page ----

// The page of the centre view "settings": 30 points of space, the page in a 560-point centred
// column, 40 points of space.
void settings_panel_draw();
// The heading, whom this computer is signed in as, then the six cards in their order.
void settings_page_draw();
// The Appearance card's body: Dark or Light, saved to the setting "theme" and applied at once when
// the user picks the other one.
void appearance_card_draw();

// The advances step: "/v1/advances" (job "adv") once "adv.next" has passed, then a minute after
// each answer; keeps "adv.total" and puts the thank-you text for new advances into "popup".
void advances_step();
// The version check: takes in the answer of job "ver" once ("core.status", "tarq.version", the
// notice keys, "update", each change toasted once) and asks again 900 s later, 600 s after a failure.
void version_check_step();

// The Update button: saves the edits and starts the updater as job "update" ("update.phase");
// `version` is the one on offer, for the toast. Ignored while an update runs.
void self_update_start(std::string_view version);
// Takes in the updater's end: reopens Studio as the installed new version, or shows why not.
void self_update_step();
// At start, before the window: what an interrupted update left is tidied up and an interrupted
// swap repaired (update_tidy of the data folder).
void update_repair();
// The first frame of a Studio an update started: the note the old one handed over, as a toast.
void update_note_show();

// Auto-preview, step 6 of the main screen, given "phase" as it stood after the build step: while
// "preview.live" is "1", the assistant is popped out and the project has its "main.tq", looks at the
// project's sources once "preview.next" is due (at most once a second) and builds or restarts the
// preview when they changed. A change seen while "preview.peer:" + project is "1" (the Co-Op sync
// sets it when it writes a teammate's file there) clears the flag and only says so in "output".
void live_preview_step(std::string_view phase);

// ---- settings (the workspace's ".tarq/settings.txt") ----

// The setting's value; empty when it has none. Loads the file on the first call of the run. Never fails.
tarq::Text setting_get(std::string_view key);
// Records the value for the run and rewrites the file. A write that fails shows a toast with the
// system's error; the value still holds for the run.
void setting_set(std::string_view key, std::string_view value);

// ---- the clock ----

// Seconds since the Unix epoch: the system clock, or the instant a test fixed. Any thread.
double studio_now();
// For tests: fixes the clock at `seconds`, or with nullopt gives the system clock back. Any thread.
void studio_now_set(std::optional<double> seconds);

// ---- times in state keys (decimal Unix seconds) ----

// A key only Studio writes: text_to_float, the empty text reading as 0. Raises the runtime failure of
// text_to_float for any other text that is not a number.
double time_strict(std::string_view text);
// A key others may write: trimmed and read as a number; unreadable, infinite or not a number reads
// as 0, except exactly "inf" in any letter case, which never comes due. Never fails.
double time_or_zero(std::string_view text);
// The shortest decimal that reads back as the same double, without exponent.
tarq::Text shortest_decimal(double value);

// ---- path, text and version helpers ----

// Studio's own version: the build setting TARQ_STUDIO_VERSION ("0.4.38" in this release). Any thread.
std::string_view studio_version();
// True when dotted version a is newer than b: pieces compare as signed numbers, a missing or
// unreadable piece counting as 0.
bool version_newer(std::string_view a, std::string_view b);
// The trimmed last piece after "|"; empty when the line holds no "|".
tarq::Text last_pipe_field(std::string_view line);
// The last "/" piece of the path, untrimmed.
tarq::Text file_name(std::string_view path);
// The path without its last "/" piece; empty pieces before the first non-empty one vanish.
tarq::Text parent_path(std::string_view path);
// The project folder the library and the editor work on (state "proj"); empty when none.
tarq::Text current_project();

} // namespace studio
