#pragma once
// Publishing and installed apps: the services other areas call. Main thread, inside the frame.
#include "runtime/text.h"

#include <cstdint>
#include <string_view>

namespace studio {

// Not built yet: the per-frame steps of the desktop-app build, the publish that waited for the
// publishing terms, the publish pre-check answer and the phone builds.
inline void desktop_app_step() {}
inline void publish_terms_resume() {}
inline void publish_step() {}
inline void phone_build_step() {}

// The project's ".tarq/live.json" as it stands, or the default record {"version":0,"history":[]} when
// it is missing, not JSON, or reached through a link.
tarq::Text live_record_read(std::string_view project);
// The project's live version (0 while none is live), read from its record at most every 3 s.
std::int64_t live_version_get(std::string_view project);

// Not built yet: the publish pre-check with the user's note.
inline void publish_check_start(std::string_view note) { (void)note; }
// Not built yet: the current project made exactly that published version.
inline void version_restore(std::int64_t version) { (void)version; }

// Not built yet: the pages of the centre views "publish" and "plicense".
inline void versions_panel_draw() {}
inline void publish_license_panel_draw() {}

// Not built yet: the My Apps panel in the space the project library gives it.
inline void my_apps_panel_draw() {}

// Not built yet: the installed desktop app's restart prompt, drawn when one is pending.
inline void desktop_app_restart_draw() {}
// Not built yet: the installed-app card of the current project.
inline void app_card_current_draw() {}

} // namespace studio
