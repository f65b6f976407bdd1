// The editor's buffer without a window: CR LF line ends, moves, edits with their line index and
// widths, and undo.
#include "runtime/window/editor/editor_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarq {
namespace {

// Every character 1 point wide, a tab 4, a CR nothing: widths count characters.
EditorBuffer buffer_of(std::string text) {
    return EditorBuffer([](char32_t c) { return c == '\r' ? 0.0f : c == '\t' ? 4.0f : 1.0f; }, std::move(text));
}

// What a buffer made afresh from the text would hold: edits must leave the same lines and widths.
void expect_indexed_as_new(const EditorBuffer& buffer) {
    const EditorBuffer fresh = buffer_of(buffer.text());
    // The counts must agree before the loop asks the edited buffer for lines by number. ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(buffer.line_count(), fresh.line_count());
    for (std::size_t line = 0; line < fresh.line_count(); ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(buffer.line_begin(line), fresh.line_begin(line));
        EXPECT_EQ(buffer.line_end(line), fresh.line_end(line));
        EXPECT_FLOAT_EQ(buffer.line_width(line), fresh.line_width(line));
    }
    // Catches a stale maximum, for instance when an edit has shortened or removed the line that
    // was the widest.
    EXPECT_FLOAT_EQ(buffer.widest_line(), fresh.widest_line());
}

TEST(EditorBuffer, CrLfLineEndsBelongToTheLineEndNotToItsText) {
    // The offsets used below: CR at 2, LF at 3, "cd" from 4, its CR LF at 6 and 7, the empty
    // line's CR LF at 8 and 9, "last" from 10, and the end at 14.
    EditorBuffer buffer = buffer_of("ab\r\ncd\r\n\r\nlast");
    ASSERT_EQ(buffer.line_count(), 4u);
    EXPECT_EQ(buffer.line_text(0), "ab");
    EXPECT_EQ(buffer.line_end(0), 2u);
    EXPECT_EQ(buffer.line_text(2), "");
    EXPECT_FLOAT_EQ(buffer.line_width(1), 2);

    struct Case {
        const char* name;
        std::size_t at;
        std::size_t snapped;   // where set_cursor puts it
        std::size_t next;      // one character right of the snapped place
        std::size_t previous;  // one character left
    };
    // A CR LF counts as one step. From 2 the next place is 4, and from 4 the previous one is 2;
    // offset 3 between the two bytes is no place for the cursor and goes back to 2. An offset past
    // the end is brought back to 14.
    const Case cases[] = {
        {"before the CR", 2, 2, 4, 1},
        {"between CR and LF", 3, 2, 4, 1},
        {"start of the next line", 4, 4, 5, 2},
        {"an empty CR LF line", 8, 8, 10, 6},
        {"between its CR and LF", 9, 8, 10, 6},
        {"past the end", 99, 14, 14, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.set_cursor(c.at, false);
        EXPECT_EQ(buffer.cursor(), c.snapped);
        EXPECT_EQ(buffer.next_char(buffer.cursor()), c.next);
        EXPECT_EQ(buffer.previous_char(buffer.cursor()), c.previous);
    }
}

TEST(EditorBuffer, EditsKeepLineEndsAndIndexTheLinesAsAfresh) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t cursor;
        std::function<void(EditorBuffer&)> edit;
        std::string expected;
        std::size_t cursor_after;
    };
    // Cursor positions are byte offsets. The pasted "1\n2\n" grows from four bytes to six as each
    // LF becomes CR LF, which moves the cursor from 5 to 11. Ctrl+Backspace at 10 removes "value"
    // and stops at 5, leaving both blanks. In the last case the text is 3 + 20000 bytes long, and
    // the three typed bytes take the cursor to 20006.
    const Case cases[] = {
        {"typing at a CR LF line's end goes before the CR", "ab\r\ncd", 2, [](EditorBuffer& b) { b.type("x"); },
         "abx\r\ncd", 3},
        {"a new line in a CR LF line is CR LF", "ab\r\ncd", 1, [](EditorBuffer& b) { b.type("\n"); }, "a\r\nb\r\ncd", 3},
        {"a new line in an LF line is LF", "ab\ncd", 1, [](EditorBuffer& b) { b.type("\n"); }, "a\nb\ncd", 2},
        {"pasted lines take the line's end", "ab\r\ncd", 5, [](EditorBuffer& b) { b.type("1\n2\n"); },
         "ab\r\nc1\r\n2\r\nd", 11},
        {"backspace at a line start takes the whole CR LF", "ab\r\ncd", 4, [](EditorBuffer& b) { b.erase_back(false); },
         "abcd", 2},
        {"delete at a line end takes the whole CR LF", "ab\r\ncd", 2, [](EditorBuffer& b) { b.erase_forward(false); },
         "abcd", 2},
        {"backspace takes one whole character", "a\xC3\xA9", 3, [](EditorBuffer& b) { b.erase_back(false); }, "a", 1},
        {"ctrl+backspace takes a word and the blanks before", "let  value", 10,
         [](EditorBuffer& b) { b.erase_back(true); }, "let  ", 5},
        {"typing replaces the selection over lines", "one\ntwo\nthree", 2,
         [](EditorBuffer& b) {
             // With true the cursor moves but the selection stays anchored at 2. The bytes 2 to 8
             // are selected, "e\ntwo\nt", and typing X puts it in their place.
             b.set_cursor(9, true);
             b.type("X");
         },
         "onXhree", 3},
        {"tabs and long lines", "\tx\n" + std::string(20000, 'y'), 20003,
         [](EditorBuffer& b) { b.type("\t\tz"); }, "\tx\n" + std::string(20000, 'y') + "\t\tz", 20006},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorBuffer buffer = buffer_of(c.text);
        buffer.set_cursor(c.cursor, false);
        c.edit(buffer);
        EXPECT_EQ(buffer.text(), c.expected);
        EXPECT_EQ(buffer.cursor(), c.cursor_after);
        expect_indexed_as_new(buffer);
        // Undone, the text is back as it was; redone, as edited.
        while (buffer.undo()) {
        }
        EXPECT_EQ(buffer.text(), c.text);
        // Undo changes the text by its own path, so the line index and the widths are compared
        // again here.
        expect_indexed_as_new(buffer);
        // Both loops run until the buffer reports nothing left, so undo and redo have to return
        // false at the end of the history.
        while (buffer.redo()) {
        }
        EXPECT_EQ(buffer.text(), c.expected);
    }
}

TEST(EditorBuffer, WidthsAlongALongLineMatchMeasuringFromItsStart) {
    // Mixes widths and byte lengths so that an offset cannot pass for a width: "\té" is 3 bytes
    // and 5 points, "ab" 2 and 2. Each round of seven pieces thus has 15 bytes but 17 points. The
    // line is at least three times kLongLine, so offsets beyond the first stretch are covered too.
    std::string line;
    for (int i = 0; line.size() < 3 * kLongLine; ++i)
        line += i % 7 ? "ab" : "\t\xC3\xA9";
    EditorBuffer buffer = buffer_of("head\n" + line + "\ntail");
    const std::size_t begin = buffer.line_begin(1);
    for (std::size_t offset : {std::size_t(0), std::size_t(1), kLongLine - 3, 2 * kLongLine + 5, line.size()}) {
        SCOPED_TRACE(offset);
        std::size_t at = begin + offset;
        buffer.set_cursor(at, false);
        // An offset may fall inside the two bytes of é, so the place set_cursor settled on is used
        // from here on.
        at = buffer.cursor();
        const double expected = buffer.measure(std::string_view(buffer.text()).substr(begin, at - begin));
        EXPECT_DOUBLE_EQ(buffer.width_to(1, at), expected);
        // The way back: the width up to a place must lead to that same place again.
        EXPECT_EQ(buffer.offset_at(1, expected), at);
    }
    // Positions beyond either end of the line stop at its end or its start and do not reach the
    // neighbouring lines.
    EXPECT_EQ(buffer.offset_at(1, 1e12), begin + line.size());
    EXPECT_EQ(buffer.offset_at(1, -5), begin);
}

TEST(EditorBuffer, AGrownFontMeasuresEveryLineAgainAndKeepsTheHistory) {
    // Each C3 byte of the middle line lacks its continuation byte, so it is measured as a separate
    // U+FFFD.
    EditorBuffer buffer = buffer_of("\xC3\xA9t\xC3\xA9\n" + std::string(kLongLine + 5, '\xC3') + "\nab");
    buffer.set_cursor(buffer.text().size(), false);
    // Puts one step into the history before the widths change, for the undo at the end to take
    // back.
    buffer.type("c");
    const std::size_t long_end = buffer.line_end(1);
    EXPECT_DOUBLE_EQ(buffer.width_to(1, long_end), double(kLongLine + 5)) << "one stand-in per stray byte";
    // A font that has baked "é" and the stand-in since: 3 and 2 points wide now.
    buffer.remeasure([](char32_t c) { return c == 0xE9 ? 3.0f : c == 0xFFFD ? 2.0f : c == '\r' ? 0.0f : 1.0f; });
    EXPECT_DOUBLE_EQ(buffer.width_to(1, long_end), 2.0 * double(kLongLine + 5)) << "measured along the line again";
    // Two é at 3 points and the t at 1 make 7. The é takes two bytes, so offset 2 on the next
    // check lies just after the first one.
    EXPECT_FLOAT_EQ(buffer.line_width(0), 7);
    EXPECT_DOUBLE_EQ(buffer.width_to(0, 2), 3);
    EXPECT_FLOAT_EQ(buffer.line_width(2), 3);
    EXPECT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text().substr(buffer.text().size() - 3), "\nab");
}

TEST(EditorBuffer, TypedCharactersUndoAsOneStepAndAStoredTextDropsTheHistory) {
    EditorBuffer buffer = buffer_of("x");
    buffer.set_cursor(1, false);
    // Typed one at a time, a, b and c join into one undo step. The blank starts a new step and so
    // does the d after it, which makes three undos back to "x".
    for (const char* c : {"a", "b", "c"})
        buffer.type(c);
    buffer.type(" ");
    buffer.type("d");
    EXPECT_EQ(buffer.text(), "xabc d");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "xabc ");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "xabc");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text(), "x");
    EXPECT_EQ(buffer.cursor(), 1u);

    buffer.type("yz");
    // The text is "xyz" now, so 99 ends up at 3, an offset that also exists in "reloaded".
    buffer.set_cursor(99, false);
    buffer.assign("reloaded");
    EXPECT_EQ(buffer.cursor(), 3u) << "kept where it still fits";
    EXPECT_FALSE(buffer.undo()) << "the history belonged to the other text";
    EXPECT_EQ(buffer.text(), "reloaded");

    // Deleting a whole text larger than the history's usual room can still be taken back.
    const std::string large(kEditorUndoBytes + 10, 'x');
    // Storing the text drops the earlier history, so the deletion is the only step. It exceeds
    // kEditorUndoBytes by itself and must be kept all the same.
    buffer.assign(large);
    buffer.select_all();
    buffer.erase_back(false);
    EXPECT_TRUE(buffer.text().empty());
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text().size(), large.size());
}

} // namespace
} // namespace tarq
