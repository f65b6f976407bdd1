#pragma once
// Text inputs bound to state keys. An input keeps no buffer of its own: every frame it reads the key,
// lets ImGui's text field edit that copy for this frame's input, writes it back to the key and returns
// it. Program code reads or clears an input through the state store, also while it is not drawn.
//
// A key written from outside while its field is being edited (a teammate's version arriving, a reload
// from disk) shows at once: when the stored text is not what the field wrote last, the field takes it.
//
// Every function here fails with "window widgets can only be used while fn frame() is drawing" at
// the caller's position when no frame is being drawn on this thread.
#include "runtime/text.h"

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace tarq {

// The width rule of single-line inputs: the available width capped at 560 points (680 in touch mode);
// inside a row, a field wider than 100 points takes 60 % of that, but never less than 100. Any thread.
float field_width_for(float available, bool touch, bool in_row);
// The rule for the current Ui's available width, touch mode and row stack.
float field_width(std::source_location loc = std::source_location::current());

// A single-line field on the key, showing `fallback` while the key is absent (and storing it in that
// same frame); the key is also its hint and its script field name. Returns the text.
Text input(std::string_view key, std::string_view fallback,
           std::source_location loc = std::source_location::current());
// A single-line field on the key with its own hint; registered for scripts under the key and the hint.
Text input_hint(std::string_view key, std::string_view hint,
                std::source_location loc = std::source_location::current());
// A single-line field on the key whose characters show masked and cannot be copied out; it shows the
// hint while empty (the key when no hint is given) and is registered for scripts under the key only.
Text input_secret(std::string_view key, std::string_view hint = {},
                  std::source_location loc = std::source_location::current());

// The id of the chat field on the key, the same wherever it is drawn (to ask whether it has the focus).
std::uint32_t chat_field_id(std::string_view key);
// A multi-line chat box on the key, at least three rows tall and growing with its text. Enter without
// modifiers in the focused box sends: the press is taken out of this frame's input (the field never
// sees it) and, when the text is more than white space, the key is cleared and the trimmed text
// returned. Shift+Enter makes a new line. While `busy` the press is taken all the same but nothing is
// sent and the text stays as typed. Returns "" in every frame that sends nothing.
Text chat_input(std::string_view key, std::string_view hint, bool busy = false,
                std::source_location loc = std::source_location::current());
// The field inside the chat box: three rows and more, no frame of its own, as wide as the space, the
// hint while empty, the given id; registered for scripts under `label`. Edits `text` in place.
void chat_input_field(std::string& text, std::uint32_t id, std::string_view hint, std::string_view label,
                      std::source_location loc = std::source_location::current());

// What the text dialog's body reports in one frame.
enum class DialogAnswer : std::uint8_t { None = 0, Ok = 1, Cancel = 2 };
// The body of the text dialog, inside the dialog's window: the prompt, a field on `buffer` that keeps
// the keyboard focus, then "OK" and "Cancel". Ok for Enter in the field or a click on OK; Cancel for a
// click on Cancel or Escape. Registers nothing for scripts.
DialogAnswer text_dialog_body(std::string_view prompt, std::string& buffer,
                              std::source_location loc = std::source_location::current());

} // namespace tarq
