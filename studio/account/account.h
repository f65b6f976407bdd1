#pragma once
// Core connection and account: the services other areas call. Core requests are in core.h and the
// device record in device.h. Main thread, inside the frame.
#include "studio/account/core.h"
#include "studio/account/device.h"

#include "runtime/window/widgets.h"

namespace studio {

// The sign-in screen's body, drawn inside the centre panel. Not built yet: its heading only.
inline void signin_panel_draw() { tarq::heading("Sign in to Tarq Studio"); }
// The terms screen's body, drawn inside the centre panel. Not built yet: its heading only.
inline void terms_scroll_draw() { tarq::heading("License & Royalties"); }

} // namespace studio
