// Studio's one clock: every area that shows or compares times reads it, so tests can fix it.
#include "studio/shell/shell.h"

#include "runtime/files.h"

#include <atomic>
#include <cmath>

namespace studio {
namespace {
// NaN while the system clock is in use. Job threads may read it, hence atomic.
std::atomic<double> s_fixed_now{NAN};
} // namespace

double studio_now() {
    double fixed = s_fixed_now.load(std::memory_order_relaxed);
    return std::isnan(fixed) ? tarq::now_seconds() : fixed;
}

void studio_now_set(std::optional<double> seconds) {
    s_fixed_now.store(seconds ? *seconds : NAN, std::memory_order_relaxed);
}

} // namespace studio
