#pragma once
// Developer mode: the services other areas call. Main thread, inside the frame.

namespace studio {

// Not built yet: the per-frame step of the developer-mode jobs.
inline void dev_step() {}

} // namespace studio
