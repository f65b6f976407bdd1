#pragma once
// runtime/window/editor/: the code editor and its buffer. It uses the window's top level only, the
// Tarq colouring (highlight.h) included, which chat's code blocks draw with too.
// The code editor bound to a state key: a scroll area on both axes holding a line-number gutter and
// the text in the Tarq colours (highlight.h), edited in a buffer of the editor's own (editor_buffer.h).
#include "runtime/text.h"

#include <source_location>
#include <string_view>

namespace tarq {

class EditorBuffer;

// The editor on the key (default ""), filling the width and the height still free in the current Ui,
// on the code editor background. Tab inserts a tab; the cursor is kept in view; Escape leaves the
// editor and keeps the text. A text stored from outside replaces what is shown. Writes the text back
// to the key whenever it changes and returns it: the editor's own, valid until the editor is next
// drawn. A frame in which nothing changed reads nothing of a large text. Every key keeps its own scroll
// position, cursor, selection and colouring.
// Fails with "window widgets can only be used while fn frame() is drawing" outside a frame.
const Text& code_input(std::string_view key, std::source_location loc = std::source_location::current());

// The text, cursor and selection of the editor on the key once one has been drawn, else null; the
// editor keeps at most a few of them, the most recently drawn. For tests and benchmarks. Window thread.
EditorBuffer* code_editor_buffer(std::string_view key);

} // namespace tarq
