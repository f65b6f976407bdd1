#pragma once
// The program entry. The runtime's own main() prepares the process and then calls the program's
// entry, `tarq_main`, which every program linking the tarq_entry object defines.
#include "runtime/startup.h"

void tarq_main();
