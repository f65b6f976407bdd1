#pragma once
// The Co-Op page's texts that come from the state the sync and the poller leave. Only the coop
// area's files include this. Never fail.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// After "is shared  ·  ": by "sync.state", "connecting…" for anything but "live" and "offline".
tarq::Text coop_sync_status_text(std::string_view sync_state);
// The waiting callout for the values of "sp.waiting:" and "sp.waitonline:"; empty when the count is
// not a whole number above 0.
tarq::Text coop_waiting_text(std::string_view waiting, std::string_view wait_online);
// An invitation row's dim line: "from " + inviter, and the owner when someone else invited.
tarq::Text coop_invitation_from_text(std::string_view owner, std::string_view inviter);
// A member's presence mark for the lines of "space.here:": "online" for the user, "away" when the
// address has no line, else "online" with "  ·  in " + the file when the line names one.
tarq::Text coop_presence_text(std::string_view email, std::string_view me, std::string_view here);

} // namespace studio
