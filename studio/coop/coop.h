#pragma once
// Co-Op spaces: the services other areas call. Main thread, inside the frame.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// The workspace's shared project folders, each name followed by "\n", in sorted order; empty when
// none is shared. Kept in "spl.local" and rescanned at most every 10 s (emptying "spl.local.t"
// rescans on the next call). Reads the disk only when it rescans.
tarq::Text shared_projects_local();

// The space list poller, once per frame: asks "/v1/space/list" as job "spl" when "spl.next" has
// passed and no request is out ("spl.phase"), and takes the answer once the job has finished:
// "spl.inv" with its notice, paused projects resumed, and a folder holding only its space record
// for each listed space that has none. Never waits for the Core.
void space_list_step();
// The centre view "coop": 24 points of space, then the page in a centred column 640 wide.
void coop_panel_draw();
// The Co-Op page: the invitations, then the current project's form (none picked, only the user's, or
// shared: status, waiting changes, people, invite, progress page). Writes only on clicks.
void coop_page_draw();

// A new shared project: asks the Core for a space named safe_name(name), inviting the typed
// address when it holds an "@", then makes the project folder with its space record, "main.tq" and
// the shared page "plan.tqp", and opens the page. Blocks the frame (15 s at most); every outcome is
// a toast. Nothing happens for an empty safe name.
void space_create(std::string_view name, std::string_view members);
// Shares the existing project folder likewise: its space record, "plan.tqp" when nothing is there,
// and "sync.next" "0" so the sync pushes its files. Silent for "" and for a project already shared.
void space_share_project(std::string_view project, std::string_view members);
// Invites the address (trimmed, lower-cased) into the space of the current project. Blocks; a toast.
void space_invite(std::string_view email);
// Join (accept) or Decline of an open invitation. Blocks; a toast. On success the space's lines
// leave "spl.inv" and "spl.next" becomes "0", so the poller asks again on the next frame.
void space_invitation_answer(std::string_view space, bool accept);

// A free folder name in the workspace root for a space of that name, one that path_resolve keeps
// as it is: the safe name with ":" and control characters as "-", no leading "~", "Shared project"
// for an empty or dot name, then " (shared)", " (shared 2)" … when taken or reserved. Empty, after
// the toast "Couldn't find a free folder name for " + name, when even " (shared 1000)" is taken.
tarq::Text space_folder_name(std::string_view name);
// The end of a create or share toast: "" without an "@" in the typed text, else " — " + the short
// name as typed + " is invited and joins after accepting" (the answer's "pending" has an item) or
// " couldn't be invited".
tarq::Text space_invite_result_text(std::string_view reply, std::string_view members);

} // namespace studio
