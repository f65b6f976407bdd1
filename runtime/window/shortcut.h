#pragma once
// Keyboard shortcuts for the program's frame: "cmd+s", "cmd+shift+k", "cmd+enter".
#include <source_location>
#include <string_view>

namespace tarq {

// True when this frame's input holds at least one press (auto-repeats count) of the keys text's key
// with its modifiers, in the grammar of runtime/window/keys.h; every such press is then taken out of
// the input, so widgets drawn later in the frame (text fields too) do not see it and a second call
// in the same frame is false. Extra Shift or Alt do not stop a match, so ask for "cmd+shift+k" before
// "cmd+k". False without looking further when the text names no key. Fails with "window widgets can
// only be used while fn frame() is drawing" outside a frame. Window thread.
bool shortcut(std::string_view keys, std::source_location loc = std::source_location::current());

} // namespace tarq
