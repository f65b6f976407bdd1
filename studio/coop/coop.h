#pragma once
// Co-Op spaces: the services other areas call. Main thread, inside the frame.
#include "runtime/text.h"

namespace studio {

// The workspace's shared project folders, each name followed by "\n", in sorted order; empty when
// none is shared. Kept in "spl.local" and rescanned at most every 10 s (emptying "spl.local.t"
// rescans on the next call). Reads the disk only when it rescans.
tarq::Text shared_projects_local();

// Not built yet: the per-frame space list poller.
inline void space_list_step() {}
// Not built yet: the Co-Op page of the centre view "coop".
inline void coop_panel_draw() {}

} // namespace studio
