#pragma once
// Publishing and installed apps: the services other areas call. Main thread, inside the frame.
#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace studio {

// Once per frame: starts the queued desktop app build when idle, hands a finished build to placing
// and, once "appplace" ended, records, reports and opens the installed app. Never waits.
void desktop_app_step();
// Once per frame: takes the phone web build's answer ("phone.phase" "web") and chains the Android
// build, then takes that one's answer and saves the Android file. Never waits.
void phone_build_step();
// Once per frame, right before publish_step: after the publishing terms were accepted ("pl.go"),
// takes up the publish that waited for them, for the same project while none runs.
void publish_terms_resume();
// Once per frame: takes the answer of the publish pre-check ("pubcheck") while "pub.phase" is
// "checking": publishes the checked snapshot, or tells the problems or the failure. Never waits.
void publish_step();

// The project's ".tarq/live.json" as it stands, or the default record {"version":0,"history":[]} when
// it is missing, not JSON, or reached through a link.
tarq::Text live_record_read(std::string_view project);
// The project's live version (0 while none is live), read from its record at most every 3 s.
std::int64_t live_version_get(std::string_view project);
// Replaces the project's record with {"version":N,"history":[items]}, items being history entries
// already joined by ","; empties "lv:" + project + ":t" and "chg:" + project + ":t" first. The
// failure's message (also for a project or ".tarq" reached through a link), "" when written.
[[nodiscard]] tarq::Text live_record_write(std::string_view project, std::int64_t version, std::string_view items);
// Entry `index` of the record's history as a fresh entry, its three members as strings ("" where missing).
tarq::Text history_entry_json(std::string_view live, std::int64_t index);
// A "live.json" that is there but not a record (not JSON, a cut write, another shape) is moved aside
// to "live.json.broken-" + Unix seconds and a record rebuilt from the "v<N>" folders. The message of a
// move or write that failed, "" otherwise (also when there was nothing to repair).
[[nodiscard]] tarq::Text live_record_repair(std::string_view project);
// "Jan 1, 1970 · 12:00 AM" for decimal Unix seconds, at the local offset in force now; "" for "";
// "—" for a time that is not finite or outside the years 0 to 9999.
tarq::Text date_time_text(std::string_view when);

// ---- version folders ----

// <project>/.tarq/versions/v<n>, a program path.
tarq::Text version_folder_path(std::string_view project, std::int64_t n);
// The project, its ".tarq" and its "versions" folder are free of links (missing ones count as free).
bool versions_path_free_of_links(std::string_view project);
// False when some existing leading part of the program path, links followed, is not a folder.
bool folders_along_path_ok(std::string_view path);
// Files Studio makes in a project that are never part of a version (path relative to the project).
bool is_studio_made_file(std::string_view relative);
// How version_copy_files ended: done, or the first file (relative path) it could not read or write.
enum class CopyStop { Done, Read, Write };
struct CopyOutcome {
    CopyStop stop = CopyStop::Done;
    tarq::Text file;   // relative to the folder copied from
    tarq::Text reason; // the system's reason
    bool done() const { return stop == CopyStop::Done; }
};
// "couldn't read <file> (<reason>)" or "couldn't write …" for a copy that stopped; "" when done.
tarq::Text copy_failure_text(const CopyOutcome& copy);
// The version folder (a program path, free of links) holds at least one file of a version.
bool version_folder_holds_files(std::string_view folder);
// Copies the project files below program folder `from` into `to`, byte for byte, each replaced in
// one step; hidden entries, links, Studio-made files and files whose place is taken by a folder (or
// lies under a link or a file) are passed over. Stops at the first file it cannot read or write.
[[nodiscard]] CopyOutcome version_copy_files(std::string_view from, std::string_view to);

// ---- draft changes ----

// What differs between the project folder and its live version, one line per file: "+ " added and
// "~ " changed (raw bytes) in the draft's order, then "- " removed; Studio-made and hidden files
// never. Compared at most every 2 s ("chg:" keys, studio_now); a record written compares afresh.
std::vector<tarq::Text> draft_changes_get(std::string_view project);

// ---- app id ----

struct AppId {
    tarq::Text id;      // always an id, stored or not
    tarq::Text message; // why a new id could not be stored, else ""
};
// The project's app id from ".tarq/app_id", or a new one stored there when the file is missing or
// malformed and the project has a ".tarq" folder free of links. Never raises.
AppId app_id_get(std::string_view project);
// The stored, well-formed app id of the project, or "" (nothing is made).
tarq::Text app_id_stored(std::string_view project);
// The id a desktop app install is stamped and named with: app_id_get, but a new id stored over it
// when an entry of that id belongs to another project folder (a project copied whole).
AppId app_id_for_install(std::string_view project);

// ---- the desktop app ----

// Has the Core build the published version in `version_folder` (a program path) as the project's
// desktop app (job "appbuild"), or queues it in "app.queued" while a build or placing is under way
// (the newest request wins). A version without "main.tq", or an app id that cannot be stored, is
// told in "output" instead.
void desktop_app_build_start(std::string_view project, std::string_view version_folder, std::int64_t version);

// "app.proj" kept to ASCII letters, digits and " ._()-", trimmed of spaces; "Tarq app" when that
// leaves nothing or only full stops.
tarq::Text app_display_name();
// The full path of the project's ".tarq/app.txt"; reads nothing.
tarq::Text installed_app_record_path(std::string_view project);
// Places the built program (base64) of "app.proj" as "<project>/Desktop app/" + display name and
// starts job "appplace", which writes its Desktop and menu entries; sets "app.fresh", "app.open",
// "app.phase" ("placing", once the job started) and "app.inst". "" when the job started, else the
// sentence why nothing more was done.
[[nodiscard]] tarq::Text desktop_app_install(std::string_view program_base64);
// Opens the folder holding the full path in the file manager, or the workspace root for "".
void installed_app_reveal(std::string_view project, std::string_view path);
// Starts the installed program in the project's folder, in a terminal held open when it was placed
// as a console app; whether it started is not told.
void installed_app_open(std::string_view project, std::string_view program);
// Removes the app's Desktop and menu entries of that id that name the project's folder; others stay.
// The message of a removal that failed, else "".
[[nodiscard]] tarq::Text desktop_app_entries_remove(std::string_view project, std::string_view app_id);

// ---- the phone build ----

// Has the Core build version "phone.v" of "phone.proj" for phones as job `job` ("phoneweb" with
// target "phone-web", "phoneapk" with "android"); returns at once.
void phone_build_start(std::string_view job, std::string_view target);
// Whether the finished phone job failed; its sentence then in "phone.msg".
bool phone_build_result(std::string_view job);
// Starts the phone chain for the project's version: the phone keys reset, job "phoneweb" started,
// then "phone.phase" "web".
void phone_build_begin(std::string_view project, std::int64_t version);

// ---- publishing terms ----

// What the publishing-terms gate answers: go on, the terms must be shown (their document is in
// "pl.doc"), or asking failed.
enum class LicenseGate { Go, Show, Failed };
struct LicenseCheck {
    LicenseGate gate = LicenseGate::Go;
    tarq::Text failure; // the sentence when Failed
};
// Whether this account may publish: "pl.ok" "1", else one blocking "/v1/publish_license" (15 s at
// most). A failed request stores nothing and never opens the gate.
LicenseCheck publish_license_check();
// The string at the path of the stored document "pl.doc"; "" when missing or not a string.
tarq::Text publish_license_doc(std::string_view path);
// Shows the terms page for the waiting publish: its note and project, and who opened it ("publish"
// or "phone"; only a publish is taken up again after an acceptance).
void publish_license_page_open(std::string_view note, std::string_view project, std::string_view from = "publish");
// Back to the view shown before the page ("editor" when that was the page itself).
void publish_license_page_close();
// "Accept & publish": one blocking "/v1/publish_license/accept" with the document's version and hash.
void publish_license_accept();
// "Not now": the page closes and a toast says nothing was published.
void publish_license_not_now();

// Publishing the current project with the note: the gate, the open files saved, a snapshot of the
// project's version files in ".tarq/versions/.staging", and the Core's check of that snapshot as
// job "pubcheck" ("pub.phase" "checking"). Refusals and failures go to "pub.msg", "output" or a toast.
void publish_check_start(std::string_view note);
// The number the next publish of the project takes: one past the highest "v" of its history, past
// folders already there (up to 100000).
std::int64_t publish_next_version(std::string_view project);
// Makes the current project's files exactly those of the kept version: the open files saved, the
// project's tabs closed, its own files deleted and emptied folders pruned, the version's copied in
// and main.tq reopened; told by a toast. Refuses, changing nothing, a version whose files are not
// all readable, a project or versions area reached through a link, and a save that failed.
void version_restore(std::int64_t version);

// The page of the centre view "publish": 30 points of space, then the versions page of the current
// project in a 620-point centred column.
void versions_panel_draw();
// The publishing terms page of the centre view "plicense".
void publish_license_panel_draw();

// ---- installed apps ----

// The card body of a published project's desktop app: its name row and menu, its state (building,
// not installed, up to date or with changes) and Install, Open or Update. Keeps nothing itself.
void app_card_draw(std::string_view project);
// What the card works out for a project each time it is drawn.
struct AppCardState {
    std::int64_t live = 0;
    tarq::Text installed;  // the program placing made, "" when the app isn't installed here
    std::size_t changes = 0;
    tarq::Text building;   // "Installing v4…" while this project's app is built or placed, else ""
    tarq::Text status;     // the status line, icon first; "" while building
};
AppCardState app_card_state(std::string_view project);
// app_card_draw of the current project ("proj").
void app_card_current_draw();

// The body of the library's "myapps" panel: the developers' apps request, the caption and the list.
void my_apps_panel_draw();
// The published projects of the workspace root not listed among the developers' apps, in name
// order; the list in "myapps" is rebuilt when "myapps:t" is empty or more than 3 s old.
std::vector<tarq::Text> my_apps_list_build();
// The scroll area's body: a card per app, the empty card, and the developers' section.
void my_apps_list_draw();
// One line of the developers' apps as the section shows it.
struct DevAppEntry {
    tarq::Text name;    // the display name
    tarq::Text folder;  // the local copy (the first project folder shared through its space), "" when none
    bool published = false;
};
// The lines of "devapps" that split into a name and a space id, in order.
std::vector<DevAppEntry> my_apps_dev_entries();
// The card body shown when there are no apps.
void my_apps_empty_draw();
// Draws nothing: an install replaces the program even while it runs, and the running copy goes on
// until the user closes it, so there is never a restart to offer.
inline void desktop_app_restart_draw() {}

} // namespace studio
