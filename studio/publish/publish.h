#pragma once
// Publishing and installed apps: the services other areas call. Main thread, inside the frame.
#include <cstdint>
#include <string_view>

namespace studio {

// Not built yet: the per-frame steps of the desktop-app build, the publish that waited for the
// publishing terms, the publish pre-check answer and the phone builds.
inline void desktop_app_step() {}
inline void publish_terms_resume() {}
inline void publish_step() {}
inline void phone_build_step() {}

// Not built yet: the project's live version number (0 while none is live), and the publish
// pre-check with the user's note.
inline std::int64_t live_version_get(std::string_view project) { (void)project; return 0; }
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

} // namespace studio
