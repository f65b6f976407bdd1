#pragma once
// The program entry. The runtime's own main() prepares the process and then calls the program's
// entry, `tarq_main`, which every program linking the tarq_entry object defines.

void tarq_main();

namespace tarq {

// Seconds on the monotonic clock since the process started; never negative. Any thread.
double seconds_since_start();

} // namespace tarq
