// The light-theme flag, the touch-mode cache and the toolkit style built from them.
#include "runtime/window/theme.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tarq {

// ---- flags ----

namespace {
bool s_light = false; // main thread only

enum class Touch : std::uint8_t { NotRead, Off, On };
std::atomic<Touch> s_touch{Touch::NotRead};
} // namespace

bool theme_light() { return s_light; }

Rgba theme_colour(const ColourPair& pair) { return s_light ? pair.light : pair.dark; }

bool touch_mode() {
    Touch state = s_touch.load(std::memory_order_relaxed);
    if (state == Touch::NotRead) {
        const char* value = std::getenv("TARQ_TOUCH");
        state = value && std::strcmp(value, "1") == 0 ? Touch::On : Touch::Off;
        // Two threads reading at once read the same variable; whichever stores first wins for good.
        Touch expected = Touch::NotRead;
        if (!s_touch.compare_exchange_strong(expected, state))
            state = expected;
    }
    return state == Touch::On;
}

} // namespace tarq
