#pragma once
// Developer mode: the services other areas call. Main thread, inside the frame.
#include "runtime/state.h"
#include "runtime/text.h"

#include <string_view>

namespace studio {

// The project folder that holds Studio's own source, directly under the workspace root.
inline constexpr std::string_view studio_source_folder = "Studio source";

// Not built yet: developer mode shows while the Core named the user a developer ("se.role") and
// the developer is not viewing Studio as a normal user ("se.normal").
inline bool dev_mode_active() {
    const tarq::Text role = tarq::state_get("se.role");
    return (role == "developer" || role == "owner") && tarq::state_get("se.normal") != "1";
}
// Not built yet: fetching Studio's source into the "Studio source" project.
inline void studio_source_pull_start() {}
// Not built yet: asking the Core for Studio's history.
inline void studio_history_request() {}

// Opens the Submit to Studio dialog with the trimmed description.
void studio_submit_dialog_open(std::string_view description);
// The value of the key in "Studio source/.tarq/studio_source.txt", untrimmed; empty when the file,
// the line or a link-free path to it is missing. Reads the file on every call.
tarq::Text studio_source_info_get(std::string_view key);
// Makes the text the developer status: "output", and the status file of "Studio source" when that
// folder exists and its ".tarq" runs through no link. A status file that cannot be written keeps
// "output" set and shows a toast saying why; never fails.
void studio_status_set(std::string_view text);

// Not built yet: the per-frame step of the developer-mode jobs.
inline void dev_step() {}

} // namespace studio
