#pragma once
// Developer mode: the services other areas call. Main thread, inside the frame.
#include "runtime/state.h"
#include "runtime/text.h"

#include <string_view>

namespace studio {

// The project folder that holds Studio's own source, directly under the workspace root.
inline constexpr std::string_view studio_source_folder = "Studio source";

// ---- the role ----

// True when the Core named the account "developer" or "owner" of Studio ("se.role", exact bytes).
bool is_developer();
// True for a developer who is not viewing Studio as a normal user ("se.normal" is not "1").
bool dev_mode_active();
// The role's part of dev_step: a failed request's retry once its time passed, the request
// "se-role" for a signed-in user not asked yet, and its answer taken once.
void role_step();

// The developer controls of the top bar's row, compact when it has room for icons only: nothing for
// users without the role, only "Developer view" in the normal user's view, else the badge, the submit
// button (a spinner while the Core works), the "Developer" menu and "View as normal user". The chosen
// item acts in the same frame.
void dev_menu_draw(bool compact);

// The text of the "Studio's history" box from the last good answer ("se.hist"), newest release
// first; "Loading…" before one came. Never fails.
tarq::Text studio_history_text();
// Asks the Core for Studio's history (job "se-hist", "se.hist.phase" "asking"); the last good
// answer stays in "se.hist" until a newer one comes.
void studio_history_request();

// ---- the Studio source project ----

// Says so in the status and asks the Core for the live Studio's source (job "se-src", "se.phase"
// "pulling"); dev_step takes the answer. Replaces an earlier pull still under way.
void studio_source_pull_start();
// Writes a source answer into "Studio source": its files, its pictures under "assets", the record of
// which source it is; opens "main.tq". Names that are not one plain name (or "assets/" and one),
// targets that are links and pictures that don't decode are skipped, each with a line appended to
// `skipped`. False, with the reason as the status, when the folder is refused (shared, a link, an
// answer of the wrong shape) or a write failed; nothing of a refused answer is written.
bool studio_source_apply(std::string_view reply, tarq::Text& skipped);

// Opens the Submit to Studio dialog with the trimmed description.
void studio_submit_dialog_open(std::string_view description);
// The value of the key in "Studio source/.tarq/studio_source.txt", untrimmed; empty when the file,
// the line or a link-free path to it is missing. Reads the file on every call.
tarq::Text studio_source_info_get(std::string_view key);
// Rewrites the record with the key's value replaced; only "base", "version" and "submission" are
// kept, in that order, each with a value. Nothing is written through a link; a write that fails
// becomes the status, naming the file and why.
void studio_source_info_set(std::string_view key, std::string_view value);
// Makes the text the developer status: "output", and the status file of "Studio source" when that
// folder exists and its ".tarq" runs through no link. A status file that cannot be written keeps
// "output" set and shows a toast saying why; never fails.
void studio_status_set(std::string_view text);
// True when the workspace folder of that name is a shared Co-Op project; the refusal is then the
// developer status. False, with the status unchanged, otherwise.
bool dev_folder_refuse_shared(std::string_view folder);

// The per-frame step of developer mode: the role's sections, then for a developer the answers and
// schedules of every developer-mode request, in a fixed order. Never waits.
void dev_step();

} // namespace studio
