#pragma once
// Co-Op file sync's services. Main thread.
#include <string_view>

namespace studio {

// Clears the sync state keys of the project folder `name`. There is no sync state yet, so nothing to clear.
inline void sync_forget_project(std::string_view name) { (void)name; }

} // namespace studio
