#pragma once
// Co-Op spaces: the services other areas call. Main thread, inside the frame.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// The workspace's shared project folders, each name followed by "\n", in sorted order; empty when
// none is shared. Kept in "spl.local" and rescanned at most every 10 s (emptying "spl.local.t"
// rescans on the next call). Reads the disk only when it rescans.
tarq::Text shared_projects_local();

// Not built yet: the per-frame space list poller.
inline void space_list_step() {}
// Not built yet: the Co-Op page of the centre view "coop".
inline void coop_panel_draw() {}

// Not built yet: a new shared space with the e-mail addresses typed (possibly none), sharing an
// existing project likewise, and inviting one address into the current project's space.
inline void space_create(std::string_view name, std::string_view members) { (void)name, (void)members; }
inline void space_share_project(std::string_view project, std::string_view members) { (void)project, (void)members; }
inline void space_invite(std::string_view email) { (void)email; }

} // namespace studio
