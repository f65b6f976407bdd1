// The text style sizes and the touch-mode cache.
#include "runtime/window/scale.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarq {

namespace {
enum class Touch : std::uint8_t { NotRead, Off, On };
std::atomic<Touch> s_touch{Touch::NotRead};
} // namespace

float text_style_size(TextStyle style) {
    switch (style) {
    case TextStyle::Small:
        return 12.0f;
    case TextStyle::Body:
    case TextStyle::Button:
        return 14.0f;
    case TextStyle::Heading:
        return 19.0f;
    case TextStyle::Monospace:
        return 13.5f;
    }
    return 14.0f;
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
