/*
 * Feeds strings of terminal output to a TerminalScreen and checks what can then be read back:
 * modes, cells, scrollback, cursor, replies and snapshots. Tables of cases build a new screen per
 * case, so nothing carries over from one to the next. The usual path is feed, perhaps a resize or
 * a change of view offset, then reads of the visible rows. View offset 0 shows the live screen,
 * and larger offsets bring scrollback lines in from the top. The snapshot test updates one
 * snapshot twice and compares row stamps to learn which rows were copied again.
 */
#include "runtime/window/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tarq;

namespace {

// The range is half open, and the line break after the last line leaves the cursor at the start of
// a further row. On a full screen that empty row costs one line of text: five rows show four
// lines.
std::string lines_text(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line" + std::to_string(i) + "\r\n";
    return text;
}

// The rows whose stamp differs between two snapshots' stamp lists.
std::vector<int> restamped_rows(const std::vector<std::uint64_t>& before, const std::vector<std::uint64_t>& after) {
    // Rows that exist only in the later list count as restamped, while rows lost to a shrink are
    // not reported. Going from five rows to four can therefore give at most rows 0 to 3.
    std::vector<int> rows;
    for (std::size_t row = 0; row < after.size(); ++row)
        if (row >= before.size() || before[row] != after[row])
            rows.push_back(int(row));
    return rows;
}

// The snapshot shows what the screen shows, cell for cell.
void expect_snapshot_of(const TerminalScreen& screen, const TerminalSnapshot& snapshot) {
    // The sizes are asserted first because the loop computes its index from them. Cells lie row
    // after row: with 20 columns, row 2, column 3 is cell 43. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(snapshot.rows, screen.rows());
    ASSERT_EQ(snapshot.cols, screen.cols());
    for (std::uint16_t row = 0; row < screen.rows(); ++row)
        for (std::uint16_t col = 0; col < screen.cols(); ++col)
            ASSERT_EQ(snapshot.cells[std::size_t(row) * snapshot.cols + col], screen.visible_cell(row, col))
                << "row " << row << ", column " << col;
    EXPECT_EQ(snapshot.cursor, screen.cursor());
    EXPECT_EQ(snapshot.modes, screen.modes());
    EXPECT_EQ(snapshot.scrollback, screen.scrollback_lines());
    EXPECT_EQ(snapshot.view_offset, screen.view_offset());
}

} // namespace

TEST(TerminalScreen, FollowsModesAcrossChunks) {
    struct Case {
        const char* name;
        // Fed one by one to the same screen, so a sequence cut between two chunks passes only if
        // the parser keeps its state from one feed to the next.
        std::vector<std::string> chunks;
        // Fields not named in a case keep their defaults, so a case also fails when a sequence
        // switches on something it should not.
        TerminalModes expected;
    };
    // Some literals are split after the escape because a hex escape swallows the hex digits that
    // follow: "\x1bc" would be one character, not escape and c. In the cancelled case \x18 drops
    // the unfinished sequence, so the h after it is plain text. The soft reset clears application
    // cursor keys but leaves bracketed paste on.
    const Case cases[] = {
        {"nothing", {"plain text\r\n"}, {}},
        {"cursor keys", {"\x1b[?1h"}, {.application_cursor = true}},
        {"cursor keys off", {"\x1b[?1h", "\x1b[?1l"}, {}},
        {"bracketed paste amid text", {"ab\x1b[?2004hcd"}, {.bracketed_paste = true}},
        {"press only", {"\x1b[?9h"}, {.mouse = MouseMode::Press}},
        {"press and release", {"\x1b[?1000h"}, {.mouse = MouseMode::PressRelease}},
        {"button motion", {"\x1b[?1002h"}, {.mouse = MouseMode::ButtonMotion}},
        {"any motion", {"\x1b[?1003h"}, {.mouse = MouseMode::AnyMotion}},
        {"mode and encoding in one", {"\x1b[?1000;1006h"}, {.mouse = MouseMode::PressRelease, .encoding = MouseEncoding::Sgr}},
        {"utf-8 encoding", {"\x1b[?1005h"}, {.encoding = MouseEncoding::Utf8}},
        {"resetting another encoding keeps sgr", {"\x1b[?1006h\x1b[?1005l"}, {.encoding = MouseEncoding::Sgr}},
        {"sgr off", {"\x1b[?1006h\x1b[?1006l"}, {}},
        {"any mouse reset ends reports", {"\x1b[?1003h\x1b[?1000l"}, {}},
        {"split after escape", {"\x1b", "[?2004h"}, {.bracketed_paste = true}},
        {"split inside the number", {"\x1b[?20", "04h"}, {.bracketed_paste = true}},
        {"split between parameters", {"\x1b[?1000;", "1006h"}, {.mouse = MouseMode::PressRelease, .encoding = MouseEncoding::Sgr}},
        {"split before the final byte", {"\x1b[?1", "h"}, {.application_cursor = true}},
        {"not a private mode", {"\x1b[4h\x1b[1h"}, {}},
        {"cancelled sequence", {"\x1b[?1\x18h"}, {}},
        {"full reset", {"\x1b[?1h\x1b[?2004h\x1b[?1000;1006h", "\x1b" "c"}, {}},
        {"soft reset", {"\x1b[?1h\x1b[?2004h\x1b[!p"}, {.bracketed_paste = true}},
        {"alternate screen", {"\x1b[?1049h"}, {.alternate_screen = true}},
        {"alternate screen left", {"\x1b[?1049h", "\x1b[?1049l"}, {}},
        {"hidden cursor", {"\x1b[?25l"}, {.cursor_hidden = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(24, 80);
        for (const auto& chunk : c.chunks)
            screen.feed(chunk);
        TerminalModes got = screen.modes();
        EXPECT_EQ(got.application_cursor, c.expected.application_cursor);
        EXPECT_EQ(got.bracketed_paste, c.expected.bracketed_paste);
        EXPECT_EQ(got.alternate_screen, c.expected.alternate_screen);
        EXPECT_EQ(got.cursor_hidden, c.expected.cursor_hidden);
        EXPECT_EQ(got.mouse, c.expected.mouse);
        EXPECT_EQ(got.encoding, c.expected.encoding);
    }
}

TEST(TerminalScreen, CellsCarryCharactersColoursAndAttributes) {
    TerminalScreen screen(5, 40);
    // The three bytes e4 b8 ad are one character two columns wide, in columns 5 and 6. The last e
    // and the accent after it (cc 81) share column 8. The cursor therefore ends in column 9,
    // although more than nine code points were fed. Each styled letter is followed by a reset, so
    // its style must not leak into the next cell.
    screen.feed("a\x1b[1;31mb\x1b[0m\x1b[38;2;1;2;3mc\x1b[0m\x1b[7md\x1b[0m\x1b[48;5;200me\x1b[0m"
                "\xe4\xb8\xad" "f" "e\xcc\x81");
    using Kind = TerminalColor::Kind;
    struct Case {
        std::uint16_t col;
        std::u32string chars;
        // Marks the second column of a wide character. That cell holds no characters of its own,
        // which tells it apart from a blank cell only through this flag.
        bool right_half, bold, inverse;
        TerminalColor fg, bg;
    };
    const Case cases[] = {
        {0, U"a", false, false, false, {}, {}},
        {1, U"b", false, true, false, {.kind = Kind::Indexed, .index = 1}, {}},
        {2, U"c", false, false, false, {.kind = Kind::Rgb, .red = 1, .green = 2, .blue = 3}, {}},
        {3, U"d", false, false, true, {}, {}},
        {4, U"e", false, false, false, {}, {.kind = Kind::Indexed, .index = 200}},
        {5, U"\u4e2d", false, false, false, {}, {}},
        {6, U"", true, false, false, {}, {}},
        {7, U"f", false, false, false, {}, {}},
        {8, U"e\u0301", false, false, false, {}, {}},
        {9, U"", false, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col);
        TerminalCell cell = screen.visible_cell(0, c.col);
        // Only the first cell.length entries of chars belong to the cell, so the comparison stops
        // there.
        EXPECT_EQ(std::u32string(cell.chars.data(), cell.length), c.chars);
        EXPECT_EQ(cell.right_half, c.right_half);
        EXPECT_EQ(cell.bold, c.bold);
        EXPECT_EQ(cell.inverse, c.inverse);
        EXPECT_EQ(cell.fg, c.fg);
        EXPECT_EQ(cell.bg, c.bg);
    }
    // The right half of the wide character adds nothing to the text, and the blank cells up to
    // column 40 are left off.
    EXPECT_EQ(screen.visible_row_text(0), "abcde\xe4\xb8\xad" "fe\xcc\x81");
    EXPECT_EQ(screen.cursor().row, 0);
    EXPECT_EQ(screen.cursor().col, 9);
    // Rows run from 0 to 4 and columns from 0 to 39, so both reads are one past the edge. They
    // must give an empty cell rather than read beyond the grid.
    EXPECT_EQ(screen.visible_cell(5, 0).length, 0) << "outside the grid";
    EXPECT_EQ(screen.visible_cell(0, 40).length, 0) << "outside the grid";
}

TEST(TerminalScreen, ScrollbackKeepsTheLastFiveThousandLinesAndShowsThemScrolledBack) {
    TerminalScreen screen(5, 20);
    screen.feed(lines_text(0, 6000));
    // The cursor sits on an empty last row below line5999, so four lines are on screen.
    ASSERT_EQ(screen.scrollback_lines(), kTerminalScrollbackLines);
    EXPECT_EQ(screen.visible_row_text(0), "line5996");
    EXPECT_EQ(screen.visible_row_text(4), "");

    // The last three scrollback lines, line5993 to line5995, take rows 0 to 2 and push the live
    // screen down, so its first line now stands in row 3.
    screen.set_view_offset(3);
    EXPECT_EQ(screen.view_offset(), 3u);
    EXPECT_EQ(screen.visible_row_text(0), "line5993");
    EXPECT_EQ(screen.visible_row_text(2), "line5995");
    EXPECT_EQ(screen.visible_row_text(3), "line5996");

    // An offset beyond the scrollback is cut to the number of lines held. Of the 6000 lines, line0
    // to line5995 have scrolled off, and keeping the last 5000 of those makes line996 the oldest.
    screen.set_view_offset(1u << 30);
    EXPECT_EQ(screen.view_offset(), kTerminalScrollbackLines);
    EXPECT_EQ(screen.visible_row_text(0), "line996") << "the oldest kept line";
}

TEST(TerminalScreen, ScrollbackKeepsColoursAndPadsNarrowLines) {
    TerminalScreen screen(2, 10);
    // The first line break moves to the second row and the second one scrolls, which puts the
    // green line into the scrollback while the screen is 10 columns wide.
    screen.feed("\x1b[32mgreen\x1b[0m\r\n\r\n");
    ASSERT_EQ(screen.scrollback_lines(), 1u);
    // The row count stays the same, so the stored line remains in the scrollback. It is now
    // narrower than the screen, and reading column 25 must give an empty cell.
    screen.resize(2, 30);
    screen.set_view_offset(1);
    TerminalCell first = screen.visible_cell(0, 0);
    EXPECT_EQ(first.fg, (TerminalColor{.kind = TerminalColor::Kind::Indexed, .index = 2}));
    EXPECT_EQ(screen.visible_cell(0, 25).length, 0);
    EXPECT_EQ(screen.visible_row_text(0), "green");
}

TEST(TerminalScreen, AlternateScreenHasNoScrollbackAndGivesTheMainScreenBack) {
    TerminalScreen screen(5, 20);
    // Ten lines on five rows leave line6 to line9 and an empty row on screen, with line0 to line5
    // in the scrollback.
    screen.feed(lines_text(0, 10));
    std::size_t before = screen.scrollback_lines();
    ASSERT_GT(before, 0u);
    screen.set_view_offset(2);

    screen.feed("\x1b[?1049h" + lines_text(100, 130));
    EXPECT_EQ(screen.scrollback_lines(), 0u);
    EXPECT_EQ(screen.view_offset(), 0u);
    EXPECT_EQ(screen.visible_row_text(0), "line126");

    // Leaving brings back the main scrollback but not the old view offset: with the offset of 2
    // still in force, row 0 would show line4 instead of line6.
    screen.feed("\x1b[?1049l");
    EXPECT_EQ(screen.scrollback_lines(), before);
    EXPECT_EQ(screen.visible_row_text(0), "line6");
}

TEST(TerminalScreen, ResizeMovesRowsIntoAndBackFromTheScrollback) {
    TerminalScreen screen(5, 20);
    // There is no line break after line4, so the five lines just fill the screen, nothing scrolls
    // and the cursor stays on the last row.
    screen.feed("line0\r\nline1\r\nline2\r\nline3\r\nline4");
    ASSERT_EQ(screen.scrollback_lines(), 0u);

    // The cursor is on the last row, so the two rows lost come off the top: line0 and line1 go to
    // the scrollback and the cursor moves from row 4 to row 2. Growing back to five rows takes
    // both lines out again.
    screen.resize(3, 20);
    EXPECT_EQ(screen.rows(), 3);
    EXPECT_EQ(screen.scrollback_lines(), 2u);
    EXPECT_EQ(screen.visible_row_text(0), "line2");
    EXPECT_EQ(screen.cursor().row, 2);

    screen.resize(5, 30);
    EXPECT_EQ(screen.rows(), 5);
    EXPECT_EQ(screen.cols(), 30);
    EXPECT_EQ(screen.scrollback_lines(), 0u);
    EXPECT_EQ(screen.visible_row_text(0), "line0");
    EXPECT_EQ(screen.visible_row_text(4), "line4");
}

// Output that sent libvterm into an endless loop or outside its own memory: each case ends with the
// screen usable and showing what it should.
TEST(TerminalScreen, SurvivesOutputThatBrokeTheEmulator) {
    struct Case {
        const char* name;
        std::uint16_t rows, cols;
        // Fed at the first size. The after string is fed once the resize, if there is one, is
        // done.
        std::string before;
        std::uint16_t resize_rows, resize_cols;   // 0: no resize
        std::string after;
        std::string first_row;
        TerminalCursor cursor;
    };
    // In the saved cursor case, 9;5 is row 8, column 4 counted from zero. Restored on four rows it
    // is held to row 3, and the x moves it to column 5. In the side margin case, a and b fill
    // columns 8 and 9 of the ten, and c wraps to the next row, which leaves the cursor at row 1,
    // column 1.
    const Case cases[] = {
        {"a repeat that follows a letter", 5, 20, "a\x1b[3b", 0, 0, "", "aaaa", {0, 4}},
        {"a repeat with nothing printed yet", 5, 20, "\x1b[b", 0, 0, "x", "x", {0, 1}},
        {"a repeat after a glyph of no width", 5, 20, "\xe2\x80\x8b\x1b[5b", 0, 0, "x", "x", {0, 1}},
        {"a repeat after the alignment pattern", 2, 4, "\x1b#8\x1b[H\x1b[b", 0, 0, "", "EEEE", {0, 0}},
        {"a repeat after a full reset", 5, 20, "a\x1b" "c\x1b[b", 0, 0, "x", "x", {0, 1}},
        {"fewer rows with the cursor above the text", 15, 10, "\x1b#8\x1b[H", 6, 13, "\x1b#6\x1b[Jok", "ok", {0, 2}},
        {"scroll margins below a smaller screen", 22, 27, "\x1b[3;8r\x1b[Htop", 1, 35, "\x1b" "D\x1b" "Dend", "   end", {0, 6}},
        {"a cursor saved below a smaller screen", 10, 20, "\x1b[9;5H\x1b" "7", 4, 20, "\x1b" "8x", "", {3, 5}},
        {"side margins beyond fewer columns", 5, 40, "\x1b[?69h\x1b[30;40s\x1b[Htop", 5, 10, "\x1b[1;9Habc\x1b[@", "top     ab", {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(c.rows, c.cols);
        screen.feed(c.before);
        if (c.resize_rows != 0)
            screen.resize(c.resize_rows, c.resize_cols);
        screen.feed(c.after);
        EXPECT_EQ(screen.visible_row_text(0), c.first_row);
        EXPECT_EQ(screen.cursor(), c.cursor);
    }
}

// A resize that lands inside a sequence resets the margins only once the sequence has ended, so the
// sequence still means what the program sent.
TEST(TerminalScreen, AResizeInsideASequenceLeavesItWhole) {
    TerminalScreen screen(10, 20);
    // Sets scroll margins that reach below the later two rows, then stops in the middle of a
    // colour sequence.
    screen.feed("\x1b[3;8r\x1b[3");
    screen.resize(2, 20);
    // The 1m completes the sequence to 31, which is colour index 1. On two rows the first line
    // feed only moves down and the next two scroll, so red becomes the older of two scrollback
    // lines and an offset of 2 brings it to row 0.
    screen.feed("1mred\r\n\n\n");
    ASSERT_EQ(screen.scrollback_lines(), 2u);
    screen.set_view_offset(2);
    EXPECT_EQ(screen.visible_row_text(0), "red");
    EXPECT_EQ(screen.visible_cell(0, 0).fg, (TerminalColor{.kind = TerminalColor::Kind::Indexed, .index = 1}));
    EXPECT_EQ(screen.take_replies(), "") << "the margins' own query is not the program's";
}

TEST(TerminalScreen, AnswersQueriesThroughReplies) {
    TerminalScreen screen(24, 80);
    EXPECT_EQ(screen.take_replies(), "");
    screen.feed("ab\r\ncd");
    screen.feed("\x1b[6n");
    // The reply counts from one: the cursor is at row 1, column 2 from zero, after the two letters
    // cd. Taking the replies empties them, so the next call returns nothing.
    EXPECT_EQ(screen.take_replies(), "\x1b[2;3R");
    EXPECT_EQ(screen.take_replies(), "") << "taken once";
}

TEST(TerminalScreen, SnapshotsCopyAgainOnlyTheRowsThatChanged) {
    using Change = std::function<void(TerminalScreen&)>;
    // The bytes are captured by copy because the returned function runs long after this call's
    // argument is gone.
    auto feed = [](std::string bytes) -> Change { return [bytes](TerminalScreen& screen) { screen.feed(bytes); }; };
    auto view_back = [](std::size_t lines) -> Change {
        return [lines](TerminalScreen& screen) { screen.set_view_offset(lines); };
    };
    const std::vector<int> all{0, 1, 2, 3, 4};
    struct Case {
        const char* name;
        Change before;   // before the first snapshot
        Change change;   // between the first and the second
        std::vector<int> restamped;
    };
    // A cursor move restamps no row, though the snapshot's cursor must still follow. With the view
    // two lines back, live row 0 is drawn in row 2, which is why output written there restamps row
    // 2 alone.
    const Case cases[] = {
        {"nothing", {}, {}, {}},
        {"the cursor moves", {}, feed("\x1b[1;1H"), {}},
        {"one row written", {}, feed("\x1b[2;1Hnew"), {1}},
        {"a colour changed in place", {}, feed("\x1b[3;5H\x1b[31mX\x1b[0m"), {2}},
        {"a wide character", {}, feed("\x1b[1;1H\xe4\xb8\xad"), {0}},
        {"two rows far apart", {}, feed("\x1b[1;1Ha\x1b[4;1Hb"), {0, 3}},
        {"a line scrolls", {}, feed("\r\nmore"), all},
        {"many lines scroll", {}, feed(lines_text(100, 200)), all},
        {"a clear", {}, feed("\x1b[2J"), all},
        {"a resize", {}, [](TerminalScreen& screen) { screen.resize(4, 30); }, {0, 1, 2, 3}},
        {"the alternate screen", {}, feed("\x1b[?1049h"), all},
        {"back from the alternate screen", feed("\x1b[?1049hxyz"), feed("\x1b[?1049l"), all},
        {"the view scrolled back", {}, view_back(2), all},
        {"output under a scrolled-back view", view_back(2), feed("\x1b[1;1Hx"), {2}},
        {"a scroll under a scrolled-back view", view_back(2), feed("\r\nmore"), all},
        {"the view back to live", view_back(2), view_back(0), all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(5, 20);
        // Nine lines on five rows leave line4 to line7 and the green one on screen and four in the
        // scrollback, enough for the cases that scroll the view back by two.
        screen.feed(lines_text(0, 8) + "\x1b[32mlast\x1b[0m");
        if (c.before)
            c.before(screen);
        TerminalSnapshot snapshot;
        screen.update_snapshot(snapshot);
        expect_snapshot_of(screen, snapshot);
        // A copy, since the second update writes into the same snapshot. Reusing that snapshot is
        // what lets unchanged rows keep their stamps.
        const std::vector<std::uint64_t> first = snapshot.row_stamps;

        if (c.change)
            c.change(screen);
        screen.update_snapshot(snapshot);
        // Checks the cells again, so a row that changed but was left uncopied fails here whatever
        // its stamp says.
        expect_snapshot_of(screen, snapshot);
        EXPECT_EQ(restamped_rows(first, snapshot.row_stamps), c.restamped);
    }
}
