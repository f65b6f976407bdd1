#pragma once
// The code editor's text: the bytes, where each line starts and how wide it is, the cursor and the
// selection, editing with undo, and the moves of the editing keys. A line ends at "\n"; a CR right
// before it belongs to the line end, so the cursor never stands between CR and LF and a new line in a
// CR LF line gets CR LF too. No toolkit here: the editor widget reads keys and draws on top of this.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarq {

// The advance of one character in points, as the text is drawn. A CR draws nothing.
using CharAdvance = std::function<float(char32_t)>;

// Lines longer than this are measured from marks along them.
inline constexpr std::size_t kLongLine = 16384;

// The most bytes of undo history one buffer keeps besides its text (or as many as the text has, when
// that is more); older steps go first, the latest always stays.
inline constexpr std::size_t kEditorUndoBytes = 16u << 20;

class EditorBuffer {
public:
    explicit EditorBuffer(CharAdvance advance, std::string_view text = {});

    // A text from outside (a reload, a teammate's version): the cursor and selection stay where they
    // still fit; the undo history goes, as it belongs to the other text.
    void assign(std::string_view text);
    const std::string& text() const { return m_text; }
    // Widths in another font (or a font that has grown): every line measured again; the text, the
    // cursor and the history stay.
    void remeasure(CharAdvance advance);
    // Counts every change of the text.
    std::uint64_t generation() const { return m_generation; }

    std::size_t line_count() const { return m_starts.size(); }
    std::size_t line_begin(std::size_t line) const { return m_starts[line]; }
    // Where the line's characters end: before its "\n", or before "\r\n".
    std::size_t line_end(std::size_t line) const;
    std::string_view line_text(std::size_t line) const;
    // The line holding the byte at `offset` (the last line for the text's end).
    std::size_t line_of(std::size_t offset) const;
    float line_width(std::size_t line) const { return m_widths[line]; }
    float widest_line() const;
    // The width of the bytes as drawn.
    double measure(std::string_view bytes) const;
    // The width of the line's characters from its start up to `offset` (within the line).
    double width_to(std::size_t line, std::size_t offset) const;

    std::size_t cursor() const { return m_cursor; }
    std::size_t anchor() const { return m_anchor; }
    bool has_selection() const { return m_cursor != m_anchor; }
    // Begin and end of the selection, in order.
    std::pair<std::size_t, std::size_t> selection() const;
    std::string selected_text() const;

    // The cursor to `offset` (moved onto a character boundary, never between CR and LF); with
    // `extend` the selection runs from the anchor to it, else there is none.
    void set_cursor(std::size_t offset, bool extend);
    void select_all();
    // The offset at `x` points into the line: the boundary nearest to it.
    std::size_t offset_at(std::size_t line, double x) const;

    // Neighbouring positions the cursor may take: one character, or one word, either way.
    std::size_t next_char(std::size_t offset) const;
    std::size_t previous_char(std::size_t offset) const;
    std::size_t next_word(std::size_t offset) const;
    std::size_t previous_word(std::size_t offset) const;
    // The word around the offset, for a double click.
    std::pair<std::size_t, std::size_t> word_at(std::size_t offset) const;

    // Replaces the selection with the text; each "\n" in it becomes the line end of the cursor's
    // line ("\r\n" in a CR LF line; on the last line, the line before it). The cursor ends after it.
    void type(std::string_view text);
    // Backspace and Delete: the selection, else one character (a whole CR LF) or one word.
    void erase_back(bool word);
    void erase_forward(bool word);
    bool undo();
    bool redo();

    // What changed since the last call: the text's bytes before `from` and its last `tail` bytes are
    // as they were. Resets it.
    struct Change {
        bool changed = false;
        std::size_t from = 0;
        std::size_t tail = 0;
    };
    Change take_change();

private:
    struct Step {
        std::size_t at = 0;
        std::string removed;
        std::string inserted;
        std::size_t cursor_before = 0, anchor_before = 0;
        bool typing = false;   // a run of typed characters, undone as one
    };

    void index_lines();
    void take_text(std::string_view text);
    void note_ascii();
    std::size_t snap(std::size_t offset) const;
    // Replaces bytes [begin, end) with `with`, keeping lines, widths and the change mark right.
    void splice(std::size_t begin, std::size_t end, std::string_view with);
    void edit(std::size_t begin, std::size_t end, std::string with, bool typing);
    void record(Step step);
    void drop_old_steps();
    std::string line_break_at(std::size_t offset) const;

    // Widths at points along one long line, so that measuring into it does not start at its beginning.
    struct LineMarks {
        std::size_t line = std::size_t(-1);
        std::uint64_t generation = 0;
        std::vector<std::pair<std::size_t, double>> marks;   // an offset and the width before it
    };
    // The marks of a line longer than kLongLine, else null.
    const LineMarks* marks_for(std::size_t line) const;
    // The last mark at or before the offset (or before the width), as a starting point.
    std::pair<std::size_t, double> start_for_offset(std::size_t line, std::size_t offset) const;
    std::pair<std::size_t, double> start_for_width(std::size_t line, double x) const;

    CharAdvance m_advance;
    float m_ascii[128];   // the advances of ASCII, asked once: measuring a large text asks per byte
    bool m_uniform_ascii = false; // printable ASCII all one advance (a monospace font)
    std::string m_text;
    std::vector<std::size_t> m_starts;   // the first byte of every line
    std::vector<float> m_widths;         // the width of every line's characters
    mutable float m_widest = 0;
    mutable bool m_widest_stale = true;
    std::size_t m_cursor = 0, m_anchor = 0;
    std::uint64_t m_generation = 0;
    bool m_changed = false;
    std::size_t m_changed_from = 0;
    std::size_t m_changed_tail = 0;
    std::vector<Step> m_undo, m_redo;
    std::size_t m_undo_bytes = 0;
    mutable LineMarks m_marks[4];
    mutable std::size_t m_next_marks = 0;
};

} // namespace tarq
