// A program that times loops on its main thread and on another thread, then returns: the exit
// steps print the main thread's report only.
#include "runtime/entry.h"
#include "runtime/profile.h"

#include <thread>

namespace {
const tarq::SourceMap s_map{0, {}, {"main.tq", "loops.tq"}};
}

void tarq_main() {
    tarq::profile_source_map(&s_map);
    std::thread([] { tarq::profile_add(100099, "for", 50.0); }).join();
    tarq::profile_add(100003, "while", 2.0);
    tarq::profile_add(100003, "while", 1.5);
    { tarq::LoopTimer timer(12, "for"); }
}
