// The light-theme flag, the touch-mode cache and the toolkit style built from them.
#include "runtime/window/theme.h"

#include <algorithm>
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

Rgba unmultiplied(Rgba c) {
    if (c.a == 255 || c.a == 0)
        return c;
    auto channel = [a = c.a](std::uint8_t v) { return std::uint8_t(std::min(255, (v * 255 + a / 2) / a)); };
    return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

bool theme_light() { return s_light; }

Rgba theme_colour(const ColourPair& pair) { return s_light ? pair.light : pair.dark; }

std::uint32_t theme_u32(const ColourPair& pair) {
    Rgba c = unmultiplied(theme_colour(pair));
    return std::uint32_t(c.a) << 24 | std::uint32_t(c.b) << 16 | std::uint32_t(c.g) << 8 | c.r;
}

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

const ThemeSizes& theme_sizes() { return touch_mode() ? kTouchSizes : kNormalSizes; }

} // namespace tarq
