// The code editor's text: lines and their widths kept up to date through every edit, the cursor
// rules for CR LF line ends, word moves, and undo.
// Sections: lines · widths · cursor · moves · editing · undo
#include "runtime/window/editor/editor_buffer.h"

#include "runtime/utf8.h"

#include <algorithm>

namespace tarq {

namespace {
// A run of letters, digits, "_" and non-ASCII characters is a word; the rest separate words.
bool is_word_byte(unsigned char c) {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so a scan byte by byte takes
    // the whole character as part of a word and never stops inside it.
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_blank_byte(unsigned char c) { return c == ' ' || c == '\t'; }
} // namespace

// The order matters: index_lines() measures each line, and measure() reads the advances that
// note_ascii() stores, so these have to be filled in first.
EditorBuffer::EditorBuffer(CharAdvance advance, std::string_view text) : m_advance(std::move(advance)) {
    note_ascii();
    take_text(text);
    index_lines();
}

// Caches the advance of each ASCII character and notes whether all printable ones share one.
// measure() multiplies a count only when they do; in a proportional font it adds them up one at a
// time. Must run again whenever m_advance changes.
void EditorBuffer::note_ascii() {
    for (char32_t c = 0; c < 128; ++c)
        m_ascii[c] = m_advance(c);
    m_uniform_ascii = true;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        m_uniform_ascii = m_uniform_ascii && m_ascii[c] == m_ascii[' '];
}

void EditorBuffer::take_text(std::string_view text) {
    // Room to type into: a large text that had to move for every first keystroke past its size would
    // be copied whole, and at twice its size.
    const std::size_t room = text.size() + text.size() / 16 + 4096;
    // Allocates again when the text does not fit, or when the capacity left by an earlier, much
    // larger text is over twice what is wanted. For 1,048,576 bytes, room is 1,048,576 + 65,536 +
    // 4,096 = 1,118,208.
    if (m_text.capacity() < text.size() || m_text.capacity() > 2 * room) {
        std::string fresh;
        fresh.reserve(room);
        // The empty string replaces the old one before the text is copied in, so the old contents
        // are not carried over into the new allocation.
        m_text = std::move(fresh);
    }
    m_text.assign(text);
}

// For a change of font or size: the text and line starts stay, while everything derived from
// advances is worked out again.
void EditorBuffer::remeasure(CharAdvance advance) {
    m_advance = std::move(advance);
    note_ascii();
    for (std::size_t line = 0; line < m_starts.size(); ++line)
        m_widths[line] = float(measure(line_text(line)));
    m_widest_stale = true;
    // Marks hold widths in the old advances. The text has not changed, so m_generation would still
    // match; the line number -1 is what makes marks_for() pass them over.
    for (LineMarks& marks : m_marks)
        marks.line = std::size_t(-1);
}

// ---- lines ----

void EditorBuffer::index_lines() {
    // Builds m_starts and m_widths from scratch. There is one line more than there are "\n", so an
    // empty text has one line starting at 0, and a text ending in "\n" has an empty last line.
    // Other methods rely on m_starts[0] being 0 and on both vectors having the same length.
    m_starts.clear();
    const std::size_t lines = std::size_t(std::count(m_text.begin(), m_text.end(), '\n')) + 1;
    m_starts.reserve(lines + lines / 16 + 64); // room for lines typed in, as for the text
    m_starts.push_back(0);
    for (std::size_t at = m_text.find('\n'); at != std::string::npos; at = m_text.find('\n', at + 1))
        m_starts.push_back(at + 1);
    m_widths.reserve(m_starts.capacity());
    m_widths.resize(m_starts.size());
    for (std::size_t line = 0; line < m_starts.size(); ++line)
        m_widths[line] = float(measure(line_text(line)));
    m_widest_stale = true;
}

// The end of what is shown of the line, without its "\n" or "\r\n". The last line runs to the end
// of the text, so a "\r" there counts as part of it.
std::size_t EditorBuffer::line_end(std::size_t line) const {
    if (line + 1 >= m_starts.size())
        return m_text.size();
    std::size_t end = m_starts[line + 1] - 1;   // the "\n"
    // The comparison with the line's start keeps an empty line from looking at bytes of the line
    // before.
    if (end > m_starts[line] && m_text[end - 1] == '\r')
        --end;
    return end;
}

std::string_view EditorBuffer::line_text(std::size_t line) const {
    return std::string_view(m_text).substr(m_starts[line], line_end(line) - m_starts[line]);
}

std::size_t EditorBuffer::line_of(std::size_t offset) const {
    auto after = std::upper_bound(m_starts.begin(), m_starts.end(), offset);
    return std::size_t(after - m_starts.begin()) - 1;
}

// ---- widths ----

double EditorBuffer::measure(std::string_view bytes) const {
    // Printable ASCII and tabs are counted, the rest added up: in a monospace font the first share one
    // advance, and a large text is measured whole when it is opened.
    std::size_t plain = 0, tabs = 0;
    double width = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        // When the printable characters differ in width they fall through to the c < 0x80 branch,
        // as control characters do in either case.
        if (c >= 0x20 && c < 0x7F && m_uniform_ascii) {
            ++plain;
            ++at;
        } else if (c == '\t') {
            ++tabs;
            ++at;
        } else if (c < 0x80) {
            width += m_ascii[c];
            ++at;
        } else {
            // utf8_next() moves at past the character it decodes, so this branch has no step of
            // its own.
            width += m_advance(utf8_next(bytes, at));
        }
    }
    return width + double(plain) * m_ascii[' '] + double(tabs) * m_ascii['\t'];
}

float EditorBuffer::widest_line() const {
    // The maximum is searched for only when asked for after a change that may have lowered it;
    // splice() keeps it current in the other cases.
    if (m_widest_stale) {
        m_widest = m_widths.empty() ? 0 : *std::max_element(m_widths.begin(), m_widths.end());
        m_widest_stale = false;
    }
    return m_widest;
}

// Gives the marks of a long line, pairs of an offset and the width of the line up to it, or null
// for a line short enough to measure from its start. Marks are reused while both line and
// generation match; otherwise a slot is filled anew.
const EditorBuffer::LineMarks* EditorBuffer::marks_for(std::size_t line) const {
    const std::size_t begin = m_starts[line], end = line_end(line);
    if (end - begin <= kLongLine)
        return nullptr;
    for (const LineMarks& marks : m_marks)
        if (marks.line == line && marks.generation == m_generation)
            return &marks;
    // Slots are taken in turn, so a returned pointer holds only until a later call reuses its slot
    // or an edit changes the marks.
    LineMarks& marks = m_marks[m_next_marks++ % std::size(m_marks)];
    marks.line = line;
    marks.generation = m_generation;
    marks.marks.clear();
    // A mark every few KB, on a character's start; the stretch between two measured at once.
    constexpr std::size_t kStep = 4096;
    double width = 0;
    for (std::size_t at = begin; at < end;) {
        // The first mark is the line's own start with width 0, so the list of a long line is not
        // empty and lookups have somewhere to begin.
        marks.marks.emplace_back(at, width);
        std::size_t next = std::min(end, at + kStep);
        // Moves a step that landed inside a character on to the next character's start, since
        // measuring half a character would give a wrong width.
        while (next < end && utf8_is_continuation(static_cast<unsigned char>(m_text[next])))
            ++next;
        width += measure(std::string_view(m_text).substr(at, next - at));
        at = next;
    }
    return &marks;
}

// The nearest known point at or before the offset, from which the caller measures on. With marks
// at 0, 4096 and 8192, offset 5000 gives the mark at 4096, leaving 904 bytes to measure.
std::pair<std::size_t, double> EditorBuffer::start_for_offset(std::size_t line, std::size_t offset) const {
    const LineMarks* marks = marks_for(line);
    if (!marks)
        return {m_starts[line], 0.0};
    auto after = std::upper_bound(marks->marks.begin(), marks->marks.end(), offset,
                                  [](std::size_t at, const auto& mark) { return at < mark.first; });
    return after == marks->marks.begin() ? std::pair{m_starts[line], 0.0} : *(after - 1);
}

// The same lookup by width, for turning a position on screen into an offset. An x left of the
// line, below 0, comes before the first mark and gives the line's start.
std::pair<std::size_t, double> EditorBuffer::start_for_width(std::size_t line, double x) const {
    const LineMarks* marks = marks_for(line);
    if (!marks)
        return {m_starts[line], 0.0};
    auto after = std::upper_bound(marks->marks.begin(), marks->marks.end(), x,
                                  [](double width, const auto& mark) { return width < mark.second; });
    return after == marks->marks.begin() ? std::pair{m_starts[line], 0.0} : *(after - 1);
}

double EditorBuffer::width_to(std::size_t line, std::size_t offset) const {
    // An offset on the line's "\r" or "\n" counts as the line's end, so line break bytes add no
    // width.
    offset = std::clamp(offset, m_starts[line], line_end(line));
    const auto [from, width] = start_for_offset(line, offset);
    return width + measure(std::string_view(m_text).substr(from, offset - from));
}

// ---- cursor ----

std::size_t EditorBuffer::snap(std::size_t offset) const {
    // Brings any offset to a place the cursor may stand: within the text, on a character's start,
    // and not inside a CR LF pair. The end of the text is accepted as it is, without reading a
    // byte there.
    offset = std::min(offset, m_text.size());
    while (offset > 0 && offset < m_text.size() && utf8_is_continuation(static_cast<unsigned char>(m_text[offset])))
        --offset;
    // Between CR and LF: before the CR.
    if (offset > 0 && offset < m_text.size() && m_text[offset] == '\n' && m_text[offset - 1] == '\r')
        --offset;
    return offset;
}

std::pair<std::size_t, std::size_t> EditorBuffer::selection() const {
    return {std::min(m_cursor, m_anchor), std::max(m_cursor, m_anchor)};
}

std::string EditorBuffer::selected_text() const {
    const auto [begin, end] = selection();
    return m_text.substr(begin, end - begin);
}

void EditorBuffer::set_cursor(std::size_t offset, bool extend) {
    m_cursor = snap(offset);
    // The anchor is the fixed end of the selection. Leaving it behind extends the selection;
    // moving it along makes the selection empty.
    if (!extend)
        m_anchor = m_cursor;
}

void EditorBuffer::select_all() {
    m_anchor = 0;
    m_cursor = m_text.size();
}

std::size_t EditorBuffer::offset_at(std::size_t line, double x) const {
    const std::size_t end = line_end(line);
    auto [at, left] = start_for_width(line, x);
    // Cut at the line's end so that decoding a broken character there cannot run into the next
    // line.
    const std::string_view text = std::string_view(m_text).substr(0, end);
    while (at < end) {
        std::size_t next = at;
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const double advance = c < 0x80 ? m_ascii[c] : m_advance(utf8_next(text, next));
        next += c < 0x80;
        // The cursor goes to the nearer side of a character. With advances of 8 and x = 11, the
        // first character fails 11 < 4, the second passes 11 < 8 + 4, and the offset before the
        // second is returned.
        if (x < left + advance / 2)
            return at;
        left += advance;
        at = next;
    }
    return end;
}

// ---- moves ----

std::size_t EditorBuffer::next_char(std::size_t offset) const {
    if (offset >= m_text.size())
        return m_text.size();
    const std::size_t line = line_of(offset);
    // From a line's end the next stop is the next line's start, which crosses "\r\n" in one move.
    if (offset >= line_end(line))
        return line + 1 < m_starts.size() ? m_starts[line + 1] : m_text.size();
    utf8_next(m_text, offset);
    return snap(offset);
}

std::size_t EditorBuffer::previous_char(std::size_t offset) const {
    if (offset == 0)
        return 0;
    const std::size_t line = line_of(offset);
    // A line other than the first is certain here, as offset 0 has returned already. Going to the
    // end of the line before steps over "\r\n" as a whole.
    if (offset == m_starts[line])
        return line_end(line - 1);
    std::size_t at = offset - 1;
    while (at > m_starts[line] && utf8_is_continuation(static_cast<unsigned char>(m_text[at])))
        --at;
    return at;
}

// Passes a word, or a single other character, and then the blanks after it. In "foo  bar", 0 goes
// to 5. The move stays within the line unless it starts at the line's end, where it goes on to the
// next line.
std::size_t EditorBuffer::next_word(std::size_t offset) const {
    const std::size_t line = line_of(offset);
    const std::size_t end = line_end(line);
    if (offset >= end)
        return next_char(offset);
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(m_text[at]); };
    if (is_word_byte(byte(offset)))
        while (offset < end && is_word_byte(byte(offset)))
            ++offset;
    else if (!is_blank_byte(byte(offset)))
        offset = next_char(offset);
    while (offset < end && is_blank_byte(byte(offset)))
        ++offset;
    return snap(offset);
}

std::size_t EditorBuffer::previous_word(std::size_t offset) const {
    const std::size_t line = line_of(offset);
    const std::size_t begin = m_starts[line];
    if (offset <= begin)
        return previous_char(offset);
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(m_text[at]); };
    // The mirror of next_word(): blanks first, then the word before them, so it stops at the start
    // of a word. In "foo  bar", 8 goes to 5, and 5 goes to 0.
    while (offset > begin && is_blank_byte(byte(offset - 1)))
        --offset;
    if (offset > begin && is_word_byte(byte(offset - 1))) {
        while (offset > begin && is_word_byte(byte(offset - 1)))
            --offset;
    } else if (offset > begin) {
        offset = previous_char(offset);
    }
    return snap(offset);
}

// The range of the word around the offset. On a blank or a punctuation character it is that one
// character; at the line's end it is empty.
std::pair<std::size_t, std::size_t> EditorBuffer::word_at(std::size_t offset) const {
    const std::size_t line = line_of(offset);
    const std::size_t begin = m_starts[line], end = line_end(line);
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(m_text[at]); };
    std::size_t from = offset, to = offset;
    if (offset < end && is_word_byte(byte(offset))) {
        while (from > begin && is_word_byte(byte(from - 1)))
            --from;
        while (to < end && is_word_byte(byte(to)))
            ++to;
    } else if (offset < end) {
        to = next_char(offset);
    }
    return {snap(from), snap(to)};
}

// ---- editing ----

EditorBuffer::Change EditorBuffer::take_change() {
    // Hands over the range changed since the last call and starts afresh. The two numbers count
    // the unchanged bytes at the start and at the end of the text, so a caller who drops the
    // result loses track of those edits.
    const Change change{m_changed, m_changed_from, m_changed_tail};
    m_changed = false;
    m_changed_from = 0;
    m_changed_tail = 0;
    return change;
}

void EditorBuffer::assign(std::string_view text) {
    // An equal text keeps the cursor and undo history, and reports no change.
    if (text == m_text)
        return;
    take_text(text);
    index_lines();
    m_cursor = snap(m_cursor);
    m_anchor = snap(m_anchor);
    // Steps hold offsets into the replaced text and would splice at the wrong places in the new
    // one.
    m_undo.clear();
    m_redo.clear();
    m_undo_bytes = 0;
    ++m_generation;
    m_changed = true;
    m_changed_from = 0;
    m_changed_tail = 0;
}

// Replaces the bytes from begin to end and updates starts, widths, marks and the reported change
// to match. Edits, undo and redo all go through here. It leaves the cursor and the history to its
// callers.
void EditorBuffer::splice(std::size_t begin, std::size_t end, std::string_view with) {
    const std::size_t first = line_of(begin);
    const std::size_t last = line_of(end);
    bool widest_touched = false;
    // If a line about to change is as wide as the widest, the maximum may shrink and has to be
    // searched for again. Otherwise it can only grow, and comparing with the changed lines is
    // enough.
    for (std::size_t line = first; line <= last; ++line)
        widest_touched = widest_touched || (!m_widest_stale && m_widths[line] >= m_widest);
    const bool within_line = first == last && with.find('\n') == std::string_view::npos;
    // Widths add up character by character, so typing into a long line measures only what changed.
    const double removed_width = within_line ? measure(std::string_view(m_text).substr(begin, end - begin)) : 0;
    // Across lines: what stays of the first and last line is known from their widths, so that splitting
    // or joining a long line does not measure it whole.
    const double width_before = within_line ? 0 : width_to(first, begin);
    const double width_to_end = within_line ? 0 : width_to(last, end);
    // When the edit ends between CR and LF, the end lies past line_end() and no remainder can be
    // worked out by subtraction; after_in_line is then false and the line is measured whole.
    const double width_after = within_line || end > line_end(last) ? 0 : double(m_widths[last]) - width_to_end;
    const bool after_in_line = !within_line && end <= line_end(last);

    m_text.replace(begin, end - begin, with);

    // Lines after the edit keep their widths and move by the change in length.
    const std::ptrdiff_t shift = std::ptrdiff_t(with.size()) - std::ptrdiff_t(end - begin);
    std::vector<std::size_t> added;
    for (std::size_t at = with.find('\n'); at != std::string_view::npos; at = with.find('\n', at + 1))
        added.push_back(begin + at + 1);
    for (std::size_t line = last + 1; line < m_starts.size(); ++line)
        m_starts[line] = std::size_t(std::ptrdiff_t(m_starts[line]) + shift);
    const auto kept = std::ptrdiff_t(first) + 1;
    // The starts of lines first + 1 to last go and those of the inserted lines take their place.
    // In "ab\ncd", replacing bytes 1 to 4 with "x\ny\nz" turns {0, 3} into {0, 3, 5}. The widths
    // get the same erase and insert, which keeps the two vectors in step.
    m_starts.erase(m_starts.begin() + kept, m_starts.begin() + std::ptrdiff_t(last) + 1);
    m_starts.insert(m_starts.begin() + kept, added.begin(), added.end());
    m_widths.erase(m_widths.begin() + kept, m_widths.begin() + std::ptrdiff_t(last) + 1);
    m_widths.insert(m_widths.begin() + kept, added.size(), 0.0f);

    if (within_line) {
        m_widths[first] = float(std::max(0.0, double(m_widths[first]) - removed_width + measure(with)));
    } else {
        const std::size_t new_last = first + added.size();
        for (std::size_t line = first; line <= new_last; ++line) {
            // The inserted bytes of this line, and what it kept of the lines before.
            const std::size_t from = line == first ? begin : m_starts[line];
            const std::size_t to = line == new_last ? begin + with.size() : line_end(line);
            // A "\r" just before an inserted "\n" puts line_end() before begin; taking the larger
            // keeps the length from wrapping around.
            double width = measure(std::string_view(m_text).substr(from, std::max(from, to) - from));
            if (line == first)
                width += width_before;
            // When lines are joined the first line is also the last new one and gets both parts.
            // Deleting the "\n" of "ab\ncd" at an advance of 8 gives 16 before, 0 inserted and 16
            // after, so 32.
            if (line == new_last)
                width = after_in_line ? width + width_after : double(measure(line_text(line)));
            m_widths[line] = float(std::max(0.0, width));
        }
    }
    if (widest_touched)
        m_widest_stale = true;
    else if (!m_widest_stale)
        for (std::size_t line = first; line <= first + added.size(); ++line)
            m_widest = std::max(m_widest, m_widths[line]);

    // Marks of long lines follow the edit, so that typing into one does not measure it again: before
    // the edit they stay, after it they move by the change in length (and in width, on the edited line).
    // Across lines the edited line's marks before the edit stay with it, and those after it go with
    // the last new line.
    const std::ptrdiff_t lines_added = std::ptrdiff_t(added.size()) - std::ptrdiff_t(last - first);
    const std::size_t new_last = first + added.size();
    // How far the text after the edit moves sideways: its new left position less its old one.
    // Splitting a line at width 800 gives 0 - 800, so a mark at 1200 moves to 400 on the new line.
    const double width_added = within_line ? measure(with) - removed_width
                                           : (m_widths[new_last] - width_after) - width_to_end;
    LineMarks moved_tail;
    for (LineMarks& marks : m_marks) {
        // Marks skipped here keep the old generation, so marks_for() no longer finds them once the
        // generation is raised below.
        if (marks.line == std::size_t(-1) || marks.generation != m_generation || marks.line < first)
            continue;
        marks.generation = m_generation + 1;
        if (marks.line > last) {
            marks.line = std::size_t(std::ptrdiff_t(marks.line) + lines_added);
            for (auto& [at, width] : marks.marks)
                at = std::size_t(std::ptrdiff_t(at) + shift);
            continue;
        }
        // A mark exactly at begin stays even when nothing is removed there; otherwise typing at a
        // line's start would push away the mark that stands for the start.
        auto moved = [&](const auto& mark) { return mark.first > begin && mark.first >= end; };
        if (within_line) {
            std::erase_if(marks.marks, [&](const auto& mark) { return mark.first > begin && mark.first < end; });
            for (auto& [at, width] : marks.marks)
                if (moved(std::pair{at, width})) {
                    at = std::size_t(std::ptrdiff_t(at) + shift);
                    width += width_added;
                }
            continue;
        }
        // Copied out before the marks of the first line are trimmed, because first and last are
        // the same line when a line is split.
        if (marks.line == last && after_in_line) {
            moved_tail.line = new_last;
            moved_tail.generation = m_generation + 1;
            for (const auto& [at, width] : marks.marks)
                if (moved(std::pair{at, width}))
                    moved_tail.marks.emplace_back(std::size_t(std::ptrdiff_t(at) + shift), width + width_added);
            // The new line starts before the first moved mark: a mark at its start.
            moved_tail.marks.insert(moved_tail.marks.begin(), {m_starts[new_last], 0.0});
        }
        if (marks.line == first)
            std::erase_if(marks.marks, [&](const auto& mark) { return mark.first > begin; });
        else
            marks.line = std::size_t(-1);
    }
    // Here the first moved mark, the one for the line's start, is left out, since the joined line
    // begins with the marks it kept. If it kept none, the moved ones are dropped and built again
    // when needed.
    if (moved_tail.line != std::size_t(-1) && new_last == first) {
        // Lines joined: the moved marks go on after those the line kept.
        for (LineMarks& marks : m_marks)
            if (marks.line == first && marks.generation == m_generation + 1)
                marks.marks.insert(marks.marks.end(), moved_tail.marks.begin() + 1, moved_tail.marks.end());
    } else if (moved_tail.line != std::size_t(-1)) {
        // Takes an empty or outdated slot, or the first one if all are in use. Losing marks costs
        // only another measuring.
        LineMarks* slot = &m_marks[0];
        for (LineMarks& marks : m_marks)
            if (marks.line == std::size_t(-1) || marks.generation != m_generation + 1)
                slot = &marks;
        *slot = std::move(moved_tail);
    }

    // Raised only now, so the marks already set to m_generation + 1 become the current ones.
    ++m_generation;
    // Bytes counted from the end are not moved by edits before them, so the tails of two edits
    // share the shorter.
    const std::size_t tail = m_text.size() - (begin + with.size());
    // Two edits merge into one range covering both. In 100 bytes, inserting one at 10 leaves a
    // tail of 90; inserting another at 50 leaves 51. Together they report from 10 with a tail of
    // 51.
    m_changed_from = m_changed ? std::min(m_changed_from, begin) : begin;
    m_changed_tail = m_changed ? std::min(m_changed_tail, tail) : tail;
    m_changed = true;
}

std::string EditorBuffer::line_break_at(std::size_t offset) const {
    // The last line has no line end of its own: the one before it tells how the file ends lines.
    std::size_t line = line_of(offset);
    if (line + 1 == m_starts.size() && line > 0)
        --line;
    const std::size_t end = line_end(line);
    // A text of one line has no line end to copy and gets "\n".
    return end < m_text.size() && m_text[end] == '\r' ? "\r\n" : "\n";
}

void EditorBuffer::edit(std::size_t begin, std::size_t end, std::string with, bool typing) {
    // The removed text, cursor and anchor are saved before the splice, which overwrites the first
    // and would leave the others pointing into a changed text.
    Step step{.at = begin,
              .removed = m_text.substr(begin, end - begin),
              .inserted = with,
              .cursor_before = m_cursor,
              .anchor_before = m_anchor,
              .typing = typing};
    splice(begin, end, with);
    m_cursor = m_anchor = snap(begin + with.size());
    record(std::move(step));
}

void EditorBuffer::type(std::string_view text) {
    const auto [begin, end] = selection();
    std::string with;
    with.reserve(text.size());
    const std::string line_break = line_break_at(begin);
    for (char c : text) {
        // Each "\n" takes the form the surrounding lines use, so typing or pasting into a CR LF
        // text does not mix line ends.
        if (c == '\n')
            with += line_break;
        else
            with.push_back(c);
    }
    if (with.empty() && begin == end)
        return;
    std::size_t one = 0;
    if (!text.empty())
        utf8_next(text, one);
    // One character of any byte length counts as typing and may join the step before it. A line
    // break, a longer text or a replaced selection makes a step of its own.
    const bool one_character = one == text.size() && text != "\n";
    edit(begin, end, std::move(with), one_character && begin == end);
}

void EditorBuffer::erase_back(bool word) {
    if (has_selection()) {
        const auto [begin, end] = selection();
        return edit(begin, end, {}, false);
    }
    // At a line's start previous_char() gives the end of the line before, so both bytes of a
    // "\r\n" are erased together. At the start of the text nothing is left to erase and no step is
    // recorded.
    const std::size_t from = word ? previous_word(m_cursor) : previous_char(m_cursor);
    if (from < m_cursor)
        edit(from, m_cursor, {}, false);
}

void EditorBuffer::erase_forward(bool word) {
    if (has_selection()) {
        const auto [begin, end] = selection();
        return edit(begin, end, {}, false);
    }
    const std::size_t to = word ? next_word(m_cursor) : next_char(m_cursor);
    if (to > m_cursor)
        edit(m_cursor, to, {}, false);
}

// ---- undo ----

void EditorBuffer::record(Step step) {
    // Undone steps fit the text as it was before this edit, so they cannot be replayed after it.
    m_redo.clear();
    // Typed characters one after the other are one step.
    if (step.typing && !m_undo.empty()) {
        Step& last = m_undo.back();
        // The new character must follow directly: "a" at 5 and "b" at 6 become "ab" at 5. A space
        // stands alone, so "foo bar" is undone in three steps. back() has a byte to read because
        // type() records no typing step with nothing inserted.
        if (last.typing && last.removed.empty() && step.removed.empty() && last.at + last.inserted.size() == step.at
            && last.inserted.back() != ' ' && step.inserted != " ") {
            last.inserted += step.inserted;
            m_undo_bytes += step.inserted.size();
            return drop_old_steps();
        }
    }
    m_undo_bytes += step.removed.size() + step.inserted.size();
    m_undo.push_back(std::move(step));
    drop_old_steps();
}

void EditorBuffer::drop_old_steps() {
    // A large text may take back a step as large as itself; the latest step is always kept.
    const std::size_t cap = std::max(kEditorUndoBytes, m_text.size());
    std::size_t drop = 0;
    // Drops the oldest steps first and counts them before erasing, so the rest of the vector is
    // moved once.
    while (drop + 1 < m_undo.size() && m_undo_bytes > cap) {
        m_undo_bytes -= m_undo[drop].removed.size() + m_undo[drop].inserted.size();
        ++drop;
    }
    m_undo.erase(m_undo.begin(), m_undo.begin() + std::ptrdiff_t(drop));
}

bool EditorBuffer::undo() {
    if (m_undo.empty())
        return false;
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    // m_undo_bytes counts the steps in m_undo only; redo() adds the same amount when the step
    // returns.
    m_undo_bytes -= step.removed.size() + step.inserted.size();
    // The inserted bytes are still at step.at because later steps have been undone already.
    // Calling splice() rather than edit() keeps this from being recorded as a new step and
    // clearing m_redo.
    splice(step.at, step.at + step.inserted.size(), step.removed);
    // The text is again what it was when these were saved, so they need no snap(), and a selection
    // that was typed over is selected again.
    m_cursor = step.cursor_before;
    m_anchor = step.anchor_before;
    m_redo.push_back(std::move(step));
    return true;
}

bool EditorBuffer::redo() {
    if (m_redo.empty())
        return false;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    // The reverse of undo(): the removed bytes are back in the text and are replaced by the
    // inserted ones, with the cursor placed after them as edit() does.
    splice(step.at, step.at + step.removed.size(), step.inserted);
    m_cursor = m_anchor = snap(step.at + step.inserted.size());
    m_undo_bytes += step.removed.size() + step.inserted.size();
    m_undo.push_back(std::move(step));
    return true;
}

} // namespace tarq
