#pragma once
// Two display bodies that Studio code draws inside frames of its own: one message of the assistant's
// transcript (prose, and fenced code blocks with "Use in editor" and "Copy" under Tarq blocks), and a
// page's metric card (a caption over a large value). Both draw on the current Ui and keep nothing
// between frames. They fail with "window widgets can only be used while fn frame() is drawing"
// outside a frame. Window thread only.
#include "runtime/window/theme.h"

#include <source_location>
#include <string_view>

namespace tarq {

// The header (size 12, in its colour) over the message cut at its code fences: prose wrapped at 13.5
// points (secondary when `who` is exactly "system"), code blocks framed, Tarq blocks ("tq...") coloured.
// Under a Tarq block, unless `busy`: "Use in editor", which sets `use`, and "Copy", which puts the
// block's code (trailing white space included) on the clipboard; both are script labels.
void chat_message_body(std::string_view header, Rgba header_colour, std::string_view message, std::string_view who,
                       bool busy, bool& use, std::source_location loc = std::source_location::current());

// The name upper-cased, small and spaced out, over the value in large strong text.
void metric_card_body(std::string_view name, std::string_view value,
                      std::source_location loc = std::source_location::current());

} // namespace tarq
