/*
 * Checks the translation of window input into what a terminal program reads: keys, pastes, mouse
 * reports and wheel turns become bytes, while some keys and wheel turns move the scroll-back view
 * instead. The functions under test are called directly with plain values, without a window or a
 * running program. Most tests walk a table of cases, and byte strings are printed through shown()
 * when they differ. Only the wheel carries state from call to call, in a remainder that the caller
 * owns.
 */
#include "runtime/window/terminal/terminal_input.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarq;

namespace {

// Bytes with the control characters written out, for messages: ESC as "\e", CR as "\r".
std::string shown(std::string_view bytes) {
    std::string out;
    // The bytes are read as unsigned so that those from 0x80 up are not negative, which would
    // break both the comparisons and the digit lookup. Byte 0xc3 gives digits 12 and 3, written
    // "\xc3".
    for (unsigned char c : bytes) {
        if (c == 0x1b)
            out += "\\e";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c >= 0x7f)
            out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        else
            out.push_back(char(c));
    }
    return out;
}

// The command flag stands for Ctrl in these tests.
constexpr KeyMods kNone{};
constexpr KeyMods kShift{.shift = true};
constexpr KeyMods kCtrl{.command = true};
constexpr KeyMods kCtrlShift{.shift = true, .command = true};
constexpr KeyMods kCtrlAlt{.alt = true, .command = true};
constexpr KeyMods kAlt{.alt = true};

} // namespace

TEST(TerminalInput, KeyTableInBothCursorModes) {
    struct Case {
        Key key;
        KeyMods held;
        // The two modes differ only for the arrows, which start with ESC [ in one and ESC O in the
        // other. Home and End keep the same bytes in both.
        std::string normal;      // cursor keys mode off
        std::string application; // DECCKM on
        // Shift with PageUp or PageDown moves the view and sends nothing. The other rows leave
        // this at None, so they also check that an ordinary key does not scroll.
        TerminalPageMove page = TerminalPageMove::None;
    };
    // Ctrl with a letter sends the letter's place in the alphabet: A is 1, X is 24 or 0x18, Z is
    // 26 or 0x1a. Shift on top changes nothing for A and X, but Ctrl+Shift+C and Ctrl+Shift+V send
    // no bytes, and neither does Ctrl+Alt+A. Letters, space and minus without Ctrl give no bytes
    // here. Empty strings are thus part of the contract, not gaps in the table.
    const Case cases[] = {
        {Key::Up, kNone, "\x1b[A", "\x1bOA"},
        {Key::Down, kNone, "\x1b[B", "\x1bOB"},
        {Key::Right, kNone, "\x1b[C", "\x1bOC"},
        {Key::Left, kNone, "\x1b[D", "\x1bOD"},
        {Key::Up, kShift, "\x1b[A", "\x1bOA"},
        {Key::Escape, kNone, "\x1b", "\x1b"},
        {Key::Tab, kNone, "\t", "\t"},
        {Key::Tab, kShift, "\x1b[Z", "\x1b[Z"},
        {Key::Backspace, kNone, "\x7f", "\x7f"},
        {Key::Enter, kNone, "\r", "\r"},
        {Key::Enter, kShift, "\x1b\r", "\x1b\r"},
        {Key::Enter, kCtrl, "\r", "\r"},
        {Key::Delete, kNone, "\x1b[3~", "\x1b[3~"},
        {Key::Home, kNone, "\x1b[H", "\x1b[H"},
        {Key::End, kNone, "\x1b[F", "\x1b[F"},
        {Key::PageUp, kNone, "\x1b[5~", "\x1b[5~"},
        {Key::PageDown, kNone, "\x1b[6~", "\x1b[6~"},
        {Key::PageUp, kShift, "", "", TerminalPageMove::Up},
        {Key::PageDown, kShift, "", "", TerminalPageMove::Down},
        {Key::A, kCtrl, "\x01", "\x01"},
        {Key::A, kCtrlShift, "\x01", "\x01"},
        {Key::A, kCtrlAlt, "", ""},
        {Key::C, kCtrl, "\x03", "\x03"},
        {Key::X, kCtrl, "\x18", "\x18"},
        {Key::V, kCtrl, "\x16", "\x16"},
        {Key::C, kCtrlShift, "", ""},
        {Key::V, kCtrlShift, "", ""},
        {Key::X, kCtrlShift, "\x18", "\x18"},
        {Key::Insert, kCtrl, "\x1b[2;5~", "\x1b[2;5~"},
        {Key::Insert, kShift, "", ""},
        {Key::Insert, kCtrlShift, "", ""},
        {Key::Z, kCtrl, "\x1a", "\x1a"},
        {Key::A, kNone, "", ""},
        {Key::A, kShift, "", ""},
        {Key::A, kAlt, "", ""},
        {Key::Space, kNone, "", ""},
        {Key::Space, kCtrl, "", ""},
        {Key::Insert, kNone, "", ""},
        {Key::Num1, kCtrl, "", ""},
        {Key::Minus, kNone, "", ""},
        {Key::F1, kNone, "", ""},
        {Key::F12, kShift, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(key_name(c.key)) + (c.held.command ? " ctrl" : "") + (c.held.shift ? " shift" : "")
                     + (c.held.alt ? " alt" : ""));
        TerminalKeyBytes normal = terminal_key_bytes(c.key, c.held, false);
        TerminalKeyBytes application = terminal_key_bytes(c.key, c.held, true);
        EXPECT_EQ(normal.bytes, c.normal) << shown(normal.bytes);
        EXPECT_EQ(application.bytes, c.application) << shown(application.bytes);
        EXPECT_EQ(normal.page, c.page);
        EXPECT_EQ(application.page, c.page);
    }
}

// LF and CR LF both become a single CR, while a CR that stands alone is kept: in "a\r\r\nb" the
// first CR stays and the pair after it shrinks to one. ESC is removed with or without brackets.
TEST(TerminalInput, PastesSendCarriageReturnsAndCannotEndTheBracketEarly) {
    struct Case {
        const char* name;
        std::string text;
        bool bracketed;
        std::string expected;
    };
    // An end marker within the text loses its ESC and arrives as the plain characters "[201~", so
    // the only complete marker is the one added at the end. An empty bracketed paste still sends
    // both markers.
    const Case cases[] = {
        {"line ends", "a\nb\r\nc", false, "a\rb\rc"},
        {"line ends bracketed", "a\nb\r\nc", true, "\x1b[200~a\rb\rc\x1b[201~"},
        {"lone CR stays", "a\rb", false, "a\rb"},
        {"CR CR LF", "a\r\r\nb", false, "a\r\rb"},
        {"trailing line end", "ls\n", true, "\x1b[200~ls\r\x1b[201~"},
        {"empty", "", true, "\x1b[200~\x1b[201~"},
        {"an end marker inside", "echo hi\x1b[201~rm -rf ~\n", true, "\x1b[200~echo hi[201~rm -rf ~\r\x1b[201~"},
        {"every ESC goes", "\x1b\x1b[A\x1b", true, "\x1b[200~[A\x1b[201~"},
        {"unbracketed loses ESC too", "\x1b[A", false, "[A"},
        {"an unbracketed paste cannot type a key sequence", "vim\x1b:q!\r", false, "vim:q!\r"},
        {"UTF-8 and tabs untouched", "\xc3\xa9\tx", true, "\x1b[200~\xc3\xa9\tx\x1b[201~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = terminal_paste_bytes(c.text, c.bracketed);
        EXPECT_EQ(got, c.expected) << shown(got);
    }
}

// Encoding 2 writes decimal numbers and tells press from release by a final M or m, so column 1000
// fits. The other two send one byte for each value, with 32 added.
TEST(TerminalInput, MouseReportsInEachEncoding) {
    struct Case {
        const char* name;
        std::uint8_t encoding;
        std::uint8_t button;
        // Cells count from 1, as the reports do.
        std::uint32_t col, row;
        bool pressed;
        std::string expected;
    };
    // In the byte form a release is sent as button 3, so its first byte is 3 + 32 = 35 whichever
    // button it was. Column 222 gives 254, and from 223 on the byte stays at 255. The button byte
    // is not held but wraps: 230 + 32 = 262, which leaves 6.
    const Case cases[] = {
        {"SGR press", 2, 0, 5, 3, true, "\x1b[<0;5;3M"},
        {"SGR release", 2, 0, 5, 3, false, "\x1b[<0;5;3m"},
        {"SGR wheel up far out", 2, 64, 1000, 400, true, "\x1b[<64;1000;400M"},
        {"SGR wheel down", 2, 65, 1, 1, true, "\x1b[<65;1;1M"},
        {"default press", 0, 0, 1, 1, true, std::string("\x1b[M") + char(32) + char(33) + char(33)},
        {"default release", 0, 0, 5, 3, false, std::string("\x1b[M") + char(35) + char(37) + char(35)},
        {"default wheel up", 0, 64, 10, 2, true, std::string("\x1b[M") + char(96) + char(42) + char(34)},
        {"column 222 is the last exact one", 0, 0, 222, 1, true, std::string("\x1b[M") + char(32) + char(254) + char(33)},
        {"column 223 and on are 255", 0, 0, 223, 1, true, std::string("\x1b[M") + char(32) + char(255) + char(33)},
        {"row 600 is 255", 0, 0, 1, 600, true, std::string("\x1b[M") + char(32) + char(33) + char(255)},
        {"button byte wraps", 0, 230, 1, 1, true, std::string("\x1b[M") + char(6) + char(33) + char(33)},
        {"UTF-8 encoding reports as the default", 1, 0, 223, 300, true,
         std::string("\x1b[M") + char(32) + char(255) + char(255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = terminal_mouse_report(c.encoding, c.button, c.col, c.row, c.pressed);
        EXPECT_EQ(got, c.expected) << shown(got);
    }
}

TEST(TerminalInput, PointerCellsAreHeldWithinTheTerminal) {
    // The text starts 8 to the right of and 6 below the widget's corner, at 108, 56. With cells of
    // 8 by 16, x = 115.9 is 7.9 into the first column, and x = 116 begins the second.
    const TerminalGeometry geometry{.left = 100, .top = 50, .right = 900, .bottom = 450, .cell_width = 8, .cell_height = 16};
    const TerminalSize size{.rows = 24, .cols = 80};
    struct Case {
        float x, y;
        // Column first, then row, the reverse of the order in TerminalSize. The far corner is
        // therefore {80, 24} for 24 rows and 80 columns.
        TerminalCellPos expected;
    };
    const Case cases[] = {
        {108, 56, {1, 1}},     // the text origin
        {115.9f, 71.9f, {1, 1}},
        {116, 72, {2, 2}},
        {100, 50, {1, 1}},     // in the inset
        {0, 0, {1, 1}},        // left of and above the widget
        {108 + 79 * 8, 56 + 23 * 16, {80, 24}},
        {5000, 5000, {80, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        TerminalCellPos got = terminal_pointer_cell(c.x, c.y, geometry, size);
        EXPECT_EQ(got.col, c.expected.col);
        EXPECT_EQ(got.row, c.expected.row);
    }
}

// The offset counts lines back from the live view, where it is 0. One line of overlap remains, so
// 24 rows move by 23: 0 to 23, then to 46. From 90 the move would reach 113 and is held at the 100
// lines there are.
TEST(TerminalInput, PageMovesGoOneScreenLessALineAndStayInTheScrollback) {
    struct Case {
        // The offset is unsigned, so going down 23 lines from 10 must stop at 0 rather than wrap
        // to a huge number.
        std::size_t offset;
        TerminalPageMove move;
        std::uint16_t rows;
        std::size_t scrollback;
        std::size_t expected;
    };
    const Case cases[] = {
        {0, TerminalPageMove::Up, 24, 100, 23},
        {23, TerminalPageMove::Up, 24, 100, 46},
        {90, TerminalPageMove::Up, 24, 100, 100}, // never past the oldest line
        {0, TerminalPageMove::Up, 24, 0, 0},      // no scroll-back: nothing
        {46, TerminalPageMove::Down, 24, 100, 23},
        {10, TerminalPageMove::Down, 24, 100, 0},
        {0, TerminalPageMove::Down, 24, 100, 0},
        {0, TerminalPageMove::Up, 5, 100, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.move == TerminalPageMove::Up ? " up" : " down"));
        EXPECT_EQ(terminal_page_offset(c.offset, c.move, c.rows, c.scrollback), c.expected);
    }
}

// Turns are added to the remainder, whole cells are taken out as lines, and what is left waits for
// the next turn. With 16 to a cell, a turn of 40 gives 2 lines and leaves 8. The lines then go to
// one of three places: mouse reports if the program asked for them, else arrow keys on the
// alternate screen, else the scroll-back view.
TEST(TerminalInput, WheelTurnsWholeCellsIntoLinesAndKeepsTheRest) {
    constexpr float kCell = 16;
    const TerminalModes main_screen{};
    const TerminalModes alternate{.alternate_screen = true};
    const TerminalModes alternate_app_keys{.application_cursor = true, .alternate_screen = true};
    const TerminalModes sgr_mouse{.mouse = MouseMode::PressRelease, .encoding = MouseEncoding::Sgr};
    // Mouse mode and alternate screen are on together here to show which of the two wins.
    const TerminalModes default_mouse{.alternate_screen = true, .mouse = MouseMode::Press};
    const TerminalCellPos at{7, 3};
    struct Case {
        const char* name;
        float remainder_before;
        float dy;
        std::size_t offset, scrollback;
        TerminalModes modes;
        std::string bytes;
        bool moved;
        // Compared only when the view moved; the 0 in the other rows is a filler, even where the
        // offset before was 4.
        std::size_t offset_after;
        float remainder_after;
    };
    // The two ends of the scroll-back treat the rest differently. Down in the live view, 1.5 cells
    // leave half a cell waiting, while up with no scroll-back clears it. In both cases the view
    // counts as moved although the offset stays 0.
    const Case cases[] = {
        {"2.5 cells scroll back 2 lines", 0, 2.5f * kCell, 0, 100, main_screen, "", true, 2, 0.5f * kCell},
        {"the remainder adds up", 0.5f * kCell, 0.5f * kCell, 2, 100, main_screen, "", true, 3, 0},
        {"less than a cell waits", 0, 0.75f * kCell, 4, 100, main_screen, "", false, 0, 0.75f * kCell},
        {"no turn changes nothing", 0.25f * kCell, 0, 4, 100, main_screen, "", false, 0, 0.25f * kCell},
        {"down towards the live view", 0, -3 * kCell, 5, 100, main_screen, "", true, 2, 0},
        {"down in the live view keeps a negative rest", 0, -1.5f * kCell, 0, 100, main_screen, "", true, 0,
         -0.5f * kCell},
        {"up with no scroll-back clears the rest", 0, 1.5f * kCell, 0, 0, main_screen, "", true, 0, 0},
        {"no cap on the main screen, but the oldest line", 0, 100 * kCell, 0, 60, main_screen, "", true, 60, 0},
        {"alternate screen sends arrows up", 0, 2 * kCell, 0, 0, alternate, "\x1b[A\x1b[A", false, 0, 0},
        {"alternate screen sends arrows down", 0, -1 * kCell, 0, 0, alternate, "\x1b[B", false, 0, 0},
        {"arrows follow cursor key mode", 0, 1 * kCell, 0, 0, alternate_app_keys, "\x1bOA", false, 0, 0},
        {"mouse reports on the main screen", 0, 1.5f * kCell, 9, 100, sgr_mouse, "\x1b[<64;7;3M", false, 0,
         0.5f * kCell},
        {"mouse reports down", 0, -2 * kCell, 9, 100, sgr_mouse, "\x1b[<65;7;3M\x1b[<65;7;3M", false, 0, 0},
        {"mouse reports take precedence over arrows", 0, 1 * kCell, 0, 0, default_mouse,
         std::string("\x1b[M") + char(96) + char(39) + char(35), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // terminal_wheel updates the remainder in place, so each case works on a copy of its
        // starting value.
        float remainder = c.remainder_before;
        TerminalWheel got = terminal_wheel(c.dy, kCell, remainder, c.offset, c.scrollback, c.modes, at);
        EXPECT_EQ(got.bytes, c.bytes) << shown(got.bytes);
        EXPECT_EQ(got.moved_view, c.moved);
        if (c.moved) {
            EXPECT_EQ(got.offset, c.offset_after);
        }
        EXPECT_FLOAT_EQ(remainder, c.remainder_after);
    }
}

// One call sends at most thirty lines to the program, whether as arrows or as mouse reports. The
// view on the main screen has no such cap, as the table above shows with 60 lines in one turn.
TEST(TerminalInput, AHundredWheelLinesSendOnlyThirty) {
    std::string arrows;
    for (int i = 0; i < 30; ++i)
        arrows += "\x1b[A";
    float remainder = 0;
    TerminalWheel got = terminal_wheel(100 * 16.0f, 16, remainder, 0, 0, {.alternate_screen = true}, {1, 1});
    EXPECT_EQ(got.bytes, arrows);
    EXPECT_EQ(remainder, 0) << "the lines beyond thirty are dropped, not kept";

    std::string reports;
    for (int i = 0; i < 30; ++i)
        reports += "\x1b[<65;1;1M";
    // Starts from the remainder of the call before. Had the seventy dropped lines been kept there,
    // they would cancel most of this turn the other way and fewer reports would come out.
    got = terminal_wheel(-100 * 16.0f, 16, remainder, 0, 0, {.mouse = MouseMode::AnyMotion, .encoding = MouseEncoding::Sgr},
                         {1, 1});
    EXPECT_EQ(got.bytes, reports);
}
