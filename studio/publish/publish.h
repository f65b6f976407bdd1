#pragma once
// Publishing and installed apps: the services other areas call. Main thread, inside the frame.

namespace studio {

// Not built yet: the installed desktop app's restart prompt, drawn when one is pending.
inline void desktop_app_restart_draw() {}

} // namespace studio
