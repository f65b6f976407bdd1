#include "runtime/window/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarq;

namespace {

std::string lines_text(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line" + std::to_string(i) + "\r\n";
    return text;
}

} // namespace

TEST(TerminalScreen, FollowsModesAcrossChunks) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        TerminalModes expected;
    };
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
    screen.feed("a\x1b[1;31mb\x1b[0m\x1b[38;2;1;2;3mc\x1b[0m\x1b[7md\x1b[0m\x1b[48;5;200me\x1b[0m"
                "\xe4\xb8\xad" "f" "e\xcc\x81");
    using Kind = TerminalColor::Kind;
    struct Case {
        std::uint16_t col;
        std::u32string chars;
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
        EXPECT_EQ(std::u32string(cell.chars.data(), cell.length), c.chars);
        EXPECT_EQ(cell.right_half, c.right_half);
        EXPECT_EQ(cell.bold, c.bold);
        EXPECT_EQ(cell.inverse, c.inverse);
        EXPECT_EQ(cell.fg, c.fg);
        EXPECT_EQ(cell.bg, c.bg);
    }
    EXPECT_EQ(screen.visible_row_text(0), "abcde\xe4\xb8\xad" "fe\xcc\x81");
    EXPECT_EQ(screen.cursor().row, 0);
    EXPECT_EQ(screen.cursor().col, 9);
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

    screen.set_view_offset(3);
    EXPECT_EQ(screen.view_offset(), 3u);
    EXPECT_EQ(screen.visible_row_text(0), "line5993");
    EXPECT_EQ(screen.visible_row_text(2), "line5995");
    EXPECT_EQ(screen.visible_row_text(3), "line5996");

    screen.set_view_offset(1u << 30);
    EXPECT_EQ(screen.view_offset(), kTerminalScrollbackLines);
    EXPECT_EQ(screen.visible_row_text(0), "line996") << "the oldest kept line";
}

TEST(TerminalScreen, ScrollbackKeepsColoursAndPadsNarrowLines) {
    TerminalScreen screen(2, 10);
    screen.feed("\x1b[32mgreen\x1b[0m\r\n\r\n");
    ASSERT_EQ(screen.scrollback_lines(), 1u);
    screen.resize(2, 30);
    screen.set_view_offset(1);
    TerminalCell first = screen.visible_cell(0, 0);
    EXPECT_EQ(first.fg, (TerminalColor{.kind = TerminalColor::Kind::Indexed, .index = 2}));
    EXPECT_EQ(screen.visible_cell(0, 25).length, 0);
    EXPECT_EQ(screen.visible_row_text(0), "green");
}

TEST(TerminalScreen, AlternateScreenHasNoScrollbackAndGivesTheMainScreenBack) {
    TerminalScreen screen(5, 20);
    screen.feed(lines_text(0, 10));
    std::size_t before = screen.scrollback_lines();
    ASSERT_GT(before, 0u);
    screen.set_view_offset(2);

    screen.feed("\x1b[?1049h" + lines_text(100, 130));
    EXPECT_EQ(screen.scrollback_lines(), 0u);
    EXPECT_EQ(screen.view_offset(), 0u);
    EXPECT_EQ(screen.visible_row_text(0), "line126");

    screen.feed("\x1b[?1049l");
    EXPECT_EQ(screen.scrollback_lines(), before);
    EXPECT_EQ(screen.visible_row_text(0), "line6");
}

TEST(TerminalScreen, ResizeMovesRowsIntoAndBackFromTheScrollback) {
    TerminalScreen screen(5, 20);
    screen.feed("line0\r\nline1\r\nline2\r\nline3\r\nline4");
    ASSERT_EQ(screen.scrollback_lines(), 0u);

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

TEST(TerminalScreen, AnswersQueriesThroughReplies) {
    TerminalScreen screen(24, 80);
    EXPECT_EQ(screen.take_replies(), "");
    screen.feed("ab\r\ncd");
    screen.feed("\x1b[6n");
    EXPECT_EQ(screen.take_replies(), "\x1b[2;3R");
    EXPECT_EQ(screen.take_replies(), "") << "taken once";
}
