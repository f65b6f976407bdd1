#pragma once
// Which screen `frame` draws. Main thread.
#include <string_view>

namespace studio {

enum class StudioScreen { Signin, Terms, Main };

// The screen a value of state "screen" names: only the exact "signin" and "terms" name those two;
// every other value, the empty one included, is the main screen.
StudioScreen screen_named(std::string_view screen);

} // namespace studio
