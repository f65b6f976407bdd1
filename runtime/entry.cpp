// The runtime's main(): start instant, failure handler, the program's entry, exit.
#include "runtime/entry.h"

#include "runtime/failure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarq {
namespace {
const auto s_start = std::chrono::steady_clock::now();
} // namespace

double seconds_since_start() {
    auto elapsed = std::chrono::steady_clock::now() - s_start;
    return elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
}

} // namespace tarq

int main() {
    try {
        tarq_main();
    } catch (const tarq::Failure& failure) {
        tarq::panic_hook(failure);
        std::_Exit(101);
    } catch (...) {
        tarq::panic_hook_unknown();
        std::_Exit(101);
    }
    std::fflush(stdout);
    std::_Exit(0);
}
