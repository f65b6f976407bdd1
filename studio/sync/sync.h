#pragma once
// Co-Op file sync's services. Main thread.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// Clears the sync state keys of the project folder `name`. There is no sync state yet, so nothing to clear.
inline void sync_forget_project(std::string_view name) { (void)name; }

// The project's Co-Op space id: its ".tarq/space.txt" trimmed; empty when it has none, and when the
// project folder or its ".tarq" is a link (such a project is never trusted as shared). Reads the disk.
tarq::Text project_space_id(std::string_view project);
// True when the project has a space id. The answer is kept in "isp:" + project for 3 s; emptying
// "isp:" + project + ":t" makes the next call read the file again. False for an empty name, which
// touches no state.
bool project_is_shared(std::string_view project);

// The part of an e-mail address before its first "@"; the whole text when it has none.
tarq::Text email_short_name(std::string_view email);

// Not built yet: the per-frame Co-Op sync step.
inline void sync_step() {}

} // namespace studio
