// The repaint notifier slot: written once, then read lock-free by job and timer threads.
#include "runtime/repaint.h"

#include <atomic>

namespace tarq {
namespace {
std::atomic<RepaintHook> s_hook{nullptr};
} // namespace

void repaint_notifier_install(RepaintHook hook) {
    RepaintHook expected = nullptr;
    s_hook.compare_exchange_strong(expected, hook);
}

bool repaint_notifier_installed() { return s_hook.load() != nullptr; }

void repaint_notify() {
    if (auto hook = s_hook.load())
        hook();
}

} // namespace tarq
