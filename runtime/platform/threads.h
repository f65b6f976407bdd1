#pragma once
// Detached worker threads with the runtime's stack size.
#include <functional>

namespace tarq {

// Starts a detached thread with a 2 MiB stack that runs the body; nothing joins it. The name, when
// given, is what tools such as ps and gdb show (at most 15 bytes). Returns 0, or the error number
// when the thread could not be started (the body is then dropped). Any thread.
int thread_start_detached(std::function<void()> body, const char* name = nullptr);

} // namespace tarq
