#pragma once
// The code editor bound to a state key: a scroll area on both axes holding a line-number gutter and
// the editing field, with the text drawn in the Tarq colours (highlight.h) over the field.
#include "runtime/text.h"

#include <source_location>
#include <string_view>

namespace tarq {

// The editor on the key (default ""), filling the width and the height still free in the current Ui,
// on the code editor background. Tab inserts a tab; the cursor is kept in view. Writes the text back
// to the key every frame and returns it. Every key keeps its own scroll position, cursor and selection.
// Fails with "window widgets can only be used while fn frame() is drawing" outside a frame.
Text code_input(std::string_view key, std::source_location loc = std::source_location::current());

} // namespace tarq
