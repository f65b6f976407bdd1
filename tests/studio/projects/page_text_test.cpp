// The page line format without a window: the classifier with its near misses, task fields, values,
// board plans and the two rewrites; the tick and the assignment on a real file.
#include "studio/projects/page_text.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tarq;
using namespace studio;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Pins down the page format as plain text functions, then checks two edits through the buffer and
// the file. A page is split by text_lines, each trimmed line gets a LineKind, and board_plan
// groups the lines of a board into columns. Statistics from page_stats feed the "auto" values of
// metrics and progress bars. Line numbers count from zero throughout, and the rewrites take the
// raw line, so its indentation and line ending have to survive.
std::vector<Text> lines_of(std::string_view text) { return text_lines(text); }

// The Co-Op space's shared page as the Co-Op area writes it.
const std::string kCoopPage = "# Team\n"
                              "> Your shared page — everyone in this space sees it update live.\n"
                              "\n"
                              "metric: Members | 2\n"
                              "metric: Tasks done | auto\n"
                              "progress: Progress | auto\n"
                              "\n"
                              ":: board\n"
                              "## To do\n"
                              "- [ ] Decide what to build\n"
                              "## Doing\n"
                              "## Done\n"
                              "- [x] Made a space\n"
                              ":: end\n";

// ---- kinds of line ----

TEST(PageLines, ClassifyInOrderWithTheNearMisses) {
    // Markers must match exactly, blank included: "Progress:" and ">note" fall back to Paragraph,
    // while a box accepts both x and X. ":: end" is a Paragraph here because it only means
    // something to an open board.
    struct Case {
        const char* raw;
        LineKind kind;
    } cases[] = {
        {"# Title", LineKind::Title},
        {"## Section", LineKind::Heading},
        {"###", LineKind::Paragraph},
        {"### Deeper", LineKind::Paragraph},
        {"#x", LineKind::Paragraph},
        {"- [ ] open", LineKind::Task},
        {"- [x] done", LineKind::Task},
        {"- [X] done", LineKind::Task},
        {"- [x]done", LineKind::Paragraph},
        {"- [x]", LineKind::Paragraph},
        {"- [ ] ", LineKind::Paragraph}, // trimmed it has no blank after the box
        {"    - [ ] indented", LineKind::Task},
        {"- [ ] crlf\r", LineKind::Task},
        {"\r", LineKind::Blank},
        {"progress: Done | 0.5", LineKind::Progress},
        {"progress:", LineKind::Progress},
        {"Progress: Done | 0.5", LineKind::Paragraph},
        {"metric: Tasks | auto", LineKind::Metric},
        {"> note", LineKind::Callout},
        {">note", LineKind::Paragraph},
        {"---", LineKind::Divider},
        {"----", LineKind::Paragraph},
        {":: board", LineKind::Board},
        {":: end", LineKind::Paragraph},
        {"", LineKind::Blank},
        {"**bold** and `code`", LineKind::Paragraph},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(page_line_kind(text_trim(c.raw)), c.kind);
    }
}

TEST(PageLines, InsideABoardOnlyColumnsTasksAndNotesCount) {
    // The same text changes kind inside a board: "## Doing" is a Heading on the page but a Column
    // here, and a title, a progress line or a second ":: board" is just a Note.
    struct Case {
        const char* raw;
        LineKind kind;
    } cases[] = {
        {"## Doing", LineKind::Column}, {"- [ ] a", LineKind::BoardTask}, {"# Title", LineKind::Note},
        {":: board", LineKind::Note},   {"progress: x | 1", LineKind::Note}, {"  ", LineKind::Blank},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(board_line_kind(text_trim(c.raw)), c.kind);
    }
}

TEST(PageLines, ShownTextsLoseEveryMarker) {
    // The marker goes wherever it occurs, not only at the start: "# A # B" loses both and leaves
    // "A B".
    EXPECT_EQ(line_shown_text("# A # B", LineKind::Title), "A B");
    EXPECT_EQ(line_shown_text("## A ## B", LineKind::Heading), "A B");
    EXPECT_EQ(line_shown_text("> A > B", LineKind::Callout), "A B");
}

TEST(PageLines, TheWelcomeAndCoopPagesClassifyAsWritten) {
    const std::string how_to =
        "# Welcome to Tarq Studio\n\nTarq is a fast, safe, Python-style language. You write programs in .tq "
        "files and run them right here.\n\n## Your first run\n1. In the library on the left, open **hello ▸ "
        "main.tq**.\n2. Press **Run** (Cmd+R) to build and run it. The starter program estimates pi.\n3. Press "
        "**Check** (Cmd+Shift+K) any time to find mistakes before you run.\n\n## Writing code\n- `fn name():` "
        "makes a function; blocks use indentation, like Python.\n- `let` is a fixed value, `var` can change.\n- "
        "`par for` runs a loop across every CPU core.\n- Type a program and press Run — Tarq compiles it to a "
        "fast native app.\n\n## The assistant\nOpen the assistant panel (top right) and ask it to write or fix "
        "Tarq for you. It explains each change in plain words.\n\n## When you're ready\n**Publish** turns your "
        "program into a real app you can keep and share. Have fun — make something.\n";
    using K = LineKind;
    // The numbered and "- " list lines are Paragraphs, since only a box makes a task. The text
    // ends in a newline, so text_lines yields an empty last line, which is the closing Blank.
    const std::vector<K> expected{K::Title,     K::Blank,     K::Paragraph, K::Blank,     K::Heading,
                                  K::Paragraph, K::Paragraph, K::Paragraph, K::Blank,     K::Heading,
                                  K::Paragraph, K::Paragraph, K::Paragraph, K::Paragraph, K::Blank,
                                  K::Heading,   K::Paragraph, K::Blank,     K::Heading,   K::Paragraph,
                                  K::Blank};
    std::vector<K> kinds;
    for (const Text& line : lines_of(how_to))
        kinds.push_back(page_line_kind(text_trim(line)));
    // Comparing whole vectors checks the number of lines too, which a loop over the expected kinds
    // would not.
    EXPECT_EQ(kinds, expected);

    const auto coop = lines_of(kCoopPage);
    const std::vector<K> before_board{K::Title, K::Callout, K::Blank, K::Metric, K::Metric, K::Progress, K::Blank,
                                      K::Board};
    // The loop stops at the ":: board" line, index 7. The lines after it belong to
    // board_line_kind.
    for (std::size_t i = 0; i < before_board.size(); ++i)
        EXPECT_EQ(page_line_kind(text_trim(coop[i])), before_board[i]) << coop[i];
    // The result is the index of the ":: end" line itself: the board opens at 7 and closes at 13.
    EXPECT_EQ(board_end(coop, 7), 13u);
    // Both tasks of this page sit inside the board, so the statistics have to count board tasks
    // too: one open and one done give "1 / 2" and 50%.
    const PageStats stats = page_stats(coop);
    EXPECT_EQ(stats.total, 2);
    EXPECT_EQ(stats.done, 1);
    EXPECT_EQ(metric_value(last_pipe_field(coop[4]), stats), "1 / 2");
    EXPECT_EQ(progress_percent(progress_value(last_pipe_field(coop[5]), stats)), "50%");
}

// ---- task lines ----

TEST(PageTasks, AssigneeAndTextFollowTheRules) {
    struct Case {
        const char* line;
        const char* text;
        const char* who;
    } cases[] = {
        {"- [ ] Buy milk", "Buy milk", ""},
        {"- [ ] Ask @bob", "Ask @bob", ""},               // no "@" in the word
        {"- [ ] Meet @a b@c", "Meet @a b@c", ""},         // a blank after " @"
        {"- [ ] Ship it @x@y.z", "Ship it", "x@y.z"},
        {"- [x] Plan @ann@ex.com  ", "Plan", "ann@ex.com"},
        {"  - [X] Indented @me@x.io\r", "Indented", "me@x.io"},
        {"- [ ] a - [x] b - [X] c", "a b c", ""},          // markers further on go too
        {"- [ ] @x@y", "", "x@y"},
        {"- [ ] mail me@x.io", "mail me@x.io", ""},       // no " @" before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Both functions get the untrimmed line, so they have to cope with indentation, trailing
        // blanks and a "\r" themselves.
        EXPECT_EQ(task_text(c.line), c.text);
        EXPECT_EQ(task_assignee(c.line), c.who);
    }
}

TEST(PageTasks, OnlyTheStartOfALineCountsForTheStatistics) {
    const auto lines = lines_of("- [ ] a - [x] b\n  - [x] c\n- [X] d\n- [ ] \n- [x]e\ntext - [x] f\n");
    // The first line counts once, as open, because its second box is ignored. The indented c and
    // the upper-case d are done. "- [ ] " and "- [x]e" are no tasks, and the box in the last line
    // comes too late. That makes 3 tasks, 2 of them done.
    const PageStats stats = page_stats(lines);
    EXPECT_EQ(stats.total, 3);
    EXPECT_EQ(stats.done, 2);
}

TEST(PageTasks, TogglesFlipTheBoxAndKeepTheRest) {
    // The first box decides the direction and every other box on the line ends in the same state:
    // "- [x] a - [ ] b - [X] c" becomes open three times. A tick is written as a small x, so
    // toggling "[X]" twice gives "[x]".
    struct Case {
        const char* line;
        const char* toggled;
    } cases[] = {
        {"- [X] a", "- [ ] a"},
        {"- [ ] a", "- [x] a"},
        {"- [x] a", "- [ ] a"},
        {"    - [ ] indented", "    - [x] indented"},
        {"- [ ] crlf\r", "- [x] crlf\r"},
        {"- [ ] a - [x] b - [ ] c", "- [x] a - [x] b - [x] c"},
        {"- [x] a - [ ] b - [X] c", "- [ ] a - [ ] b - [ ] c"},
        {"no box here", "no box here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(task_line_toggled(c.line), c.toggled);
    }
    // Only the line with the given index changes, and the "\r\n" endings stay as they were.
    EXPECT_EQ(page_text_toggled("# P\r\n- [ ] a\r\n", 1), "# P\r\n- [x] a\r\n");
    // An index past the last line returns the text unchanged.
    EXPECT_EQ(page_text_toggled("- [ ] a\n", 5), "- [ ] a\n");
}

// ---- values ----

TEST(PageValues, ProgressReadsADecimalShare) {
    // The fields are total and done, so "auto" is worth 1/3 in the table below.
    const PageStats one_of_three{3, 1};
    // Numbers are clamped to 0..1, so "1.5" gives 1 and "-2" gives 0. Text that is not entirely a
    // decimal number, such as "50%" or "1/2", gives 0. The odd pair is "inf", which counts as 1 in
    // any case, and the spelled-out "infinity", which counts as 0. "auto" has to be in lower case.
    struct Case {
        const char* value;
        double share;
    } cases[] = {
        {"auto", 1.0 / 3}, {"", 0},         {"0.5", 0.5},       {" 0.25 ", 0.25}, {"1.5", 1},
        {"-2", 0},         {"50%", 0},      {"1/2", 0},         {"nan", 0},       {"NaN", 0},
        {"infinity", 0},   {"Infinity", 0}, {"-infinity", 0},   {"INF", 1},       {"inf", 1},
        {"iNf", 1},        {"-inf", 0},     {"1e-1", 0.1},      {"Auto", 0},      {"0x1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(progress_value(c.value, one_of_three), c.share);
    }
    // A page without tasks has a total of 0, and "auto" must then give 0 instead of dividing by
    // it.
    EXPECT_EQ(progress_value("auto", PageStats{}), 0);
    // Without a "|" the field is empty, which the table above reads as a share of 0.
    EXPECT_EQ(last_pipe_field("progress: Done"), "");
}

TEST(PageValues, PercentagesRoundTiesToEven) {
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties: they go to the even
    // neighbours 12 and 38. Rounding halves up would show 13% for the first and 1% for 0.005.
    struct Case {
        double share;
        const char* shown;
    } cases[] = {{0.125, "12%"}, {0.375, "38%"}, {1.0 / 3, "33%"}, {0, "0%"}, {1, "100%"}, {0.005, "0%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(progress_percent(c.share), c.shown);
    }
}

TEST(PageValues, MetricsShowAutoAsCountsAndTheRestAsWritten) {
    // The indented task counts as well, so a and c are 2 done out of 5.
    const auto five = lines_of("- [x] a\n- [ ] b\n- [X] c\n- [ ] d\n  - [ ] e\n");
    EXPECT_EQ(metric_value("auto", page_stats(five)), "2 / 5");
    // A metric without tasks shows its zero counts, as nothing is divided here.
    EXPECT_EQ(metric_value("auto", page_stats(lines_of("# none\n"))), "0 / 0");
    EXPECT_EQ(metric_value("12 ms", PageStats{}), "12 ms");
    // The label ends at the first "|" and the value starts after the last one, so "a | b | c"
    // gives a and c, and b is in neither. A repeated "metric:" is stripped as often as it stands
    // at the front.
    struct Case {
        const char* line;
        const char* label;
        const char* value;
    } cases[] = {
        {"metric: Members | 3", "Members", "3"},
        {"metric: Members", "Members", ""},
        {"metric: a | b | c", "a", "c"},
        {"metric:metric: x |y", "x", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(first_pipe_field(c.line, "metric:"), c.label);
        EXPECT_EQ(last_pipe_field(c.line), c.value);
    }
    // With an empty prefix nothing is stripped, and the field is still cut at the pipe and
    // trimmed.
    EXPECT_EQ(first_pipe_field(" a | b", ""), "a");
}

// ---- boards ----

// Each column as its items' texts, captions in brackets.
std::vector<std::vector<std::string>> columns_of(const BoardPlan& plan) {
    std::vector<std::vector<std::string>> columns;
    for (const BoardColumn& column : plan.columns) {
        columns.emplace_back();
        for (const BoardItem& item : column.items)
            columns.back().push_back(item.kind == BoardItem::Kind::Caption ? "[" + item.text + "]" : item.text);
    }
    return columns;
}

TEST(PageBoards, AnEmptyDoingColumnHidesOnlyInSharedProjects) {
    const auto coop = lines_of(kCoopPage);
    using Columns = std::vector<std::vector<std::string>>;
    // The last argument says whether the project is shared. Dropping the empty Doing column takes
    // its caption away too, so To do and Done become neighbours.
    EXPECT_EQ(columns_of(board_plan(coop, 7, true)),
              (Columns{{"[To do]", "- [ ] Decide what to build"}, {"[Done]", "- [x] Made a space"}}));
    EXPECT_EQ(columns_of(board_plan(coop, 7, false)),
              (Columns{{"[To do]", "- [ ] Decide what to build"}, {"[Doing]"}, {"[Done]", "- [x] Made a space"}}));
    EXPECT_EQ(board_plan(coop, 7, true).end, 13u);

    // A note is enough to keep the column in a shared project. The blank line above it gives no
    // item of its own.
    const auto with_note = lines_of(":: board\n## To do\n## Doing\n\nwaiting on Ann\n## Done\n:: end\n");
    EXPECT_EQ(columns_of(board_plan(with_note, 0, true)),
              (Columns{{"[To do]"}, {"[Doing]", "waiting on Ann"}, {"[Done]"}}));
    // A task keeps the column too, and the heading's capitals and outer blanks make no difference.
    const auto with_task = lines_of(":: board\n## To do\n  ## DOING  \n- [ ] moved\n## Done\n:: end\n");
    EXPECT_EQ(board_plan(with_task, 0, true).columns.size(), 3u);
}

TEST(PageBoards, DoingIsOneWordInAnyCase) {
    const auto lines = lines_of(":: board\n## doing\n## Doing now\n##  Doing\n  ## DOING \n:: end\n");
    const std::size_t end = board_end(lines, 0);
    EXPECT_TRUE(doing_section_empty(lines, lines.size(), 1, end));
    // "Doing now" is another heading, so it never counts as an empty Doing section, although
    // nothing stands under it.
    EXPECT_FALSE(doing_section_empty(lines, lines.size(), 2, end));
    // The second blank after "##" belongs to the name, which then no longer equals "Doing".
    EXPECT_FALSE(doing_section_empty(lines, lines.size(), 3, end));
    EXPECT_TRUE(doing_section_empty(lines, lines.size(), 4, end)); // the last one runs to the end
    // An index outside the board is answered with false, without reading a line there.
    EXPECT_FALSE(doing_section_empty(lines, lines.size(), 99, end));
}

TEST(PageBoards, ThirteenHeadingsFillTwelveColumns) {
    std::string page = ":: board\n";
    // The page has no ":: end", so the plan also has to stop at the end of the text.
    for (int k = 1; k <= 13; ++k)
        page += "## C" + std::to_string(k) + "\n- [ ] t" + std::to_string(k) + "\n";
    const BoardPlan plan = board_plan(lines_of(page), 0, false);
    ASSERT_EQ(plan.columns.size(), 12u);
    // Twelve columns are the limit. The thirteenth heading opens no column but becomes a caption
    // inside the twelfth, and its task follows it there, so nothing is lost.
    EXPECT_EQ(columns_of(plan).back(), (std::vector<std::string>{"[C12]", "- [ ] t12", "[C13]", "- [ ] t13"}));
}

TEST(PageBoards, EndsBoundariesAndStrayLines) {
    using Columns = std::vector<std::vector<std::string>>;
    // Without ":: end" the board runs to the end; lines before the first heading go first.
    const auto open_ended = lines_of("# P\n:: board\nloose note\n- [ ] early\n## A\n- [ ] a");
    const BoardPlan open_plan = board_plan(open_ended, 1, false);
    EXPECT_EQ(open_plan.end, open_ended.size());
    // Lines before the first heading get no column of their own: heading A joins the column they
    // started, so the plan has a single column.
    EXPECT_EQ(columns_of(open_plan), (Columns{{"loose note", "- [ ] early", "[A]", "- [ ] a"}}));

    // Two boards, each with its own columns; a ":: board" inside an open one is a note of it.
    const auto two = lines_of(":: board\n## A\n:: board\n:: end\n\n:: board\n## B\n## C\n:: end\n");
    const BoardPlan first = board_plan(two, 0, false);
    EXPECT_EQ(first.end, 3u);
    EXPECT_EQ(columns_of(first), (Columns{{"[A]", ":: board"}}));
    const BoardPlan second = board_plan(two, 5, false);
    EXPECT_EQ(second.end, 8u);
    EXPECT_EQ(columns_of(second), (Columns{{"[B]"}, {"[C]"}}));

    // An empty board is one empty column, also as the page's last line.
    EXPECT_EQ(columns_of(board_plan(lines_of(":: board\n:: end"), 0, true)), Columns{{}});
    EXPECT_EQ(columns_of(board_plan(lines_of(":: board"), 0, true)), Columns{{}});
}

// ---- rewrites ----

TEST(PageBoards, AssignmentsRewriteTheLine) {
    // The line is rebuilt from its box, text and new address, so "[X]" comes back as "[x]". An old
    // address is replaced and "Nobody" only removes it, while "@word" is no address and stays in
    // the text. A trailing "\r" has to end up behind the new address.
    struct Case {
        const char* line;
        const char* who;
        const char* result;
    } cases[] = {
        {"- [ ] Build it", "bob@ex.com", "- [ ] Build it @bob@ex.com"},
        {"- [ ] Build it @bob@ex.com", "Nobody", "- [ ] Build it"},
        {"- [ ] Build it @bob@ex.com", "ann@ex.com", "- [ ] Build it @ann@ex.com"},
        {"    - [ ] Indented", "c@d.e", "    - [ ] Indented @c@d.e"},
        {"- [ ] Meet @word", "c@d.e", "- [ ] Meet @word @c@d.e"},
        {"- [X] Done @old@x.io", "new@x.io", "- [x] Done @new@x.io"},
        {"- [ ] Crlf @old@x.io\r", "new@x.io", "- [ ] Crlf @new@x.io\r"},
        {"- [ ] Crlf\r", "Nobody", "- [ ] Crlf\r"},
        {"no task", "c@d.e", "no task"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(task_line_assigned(c.line, c.who), c.result);
    }
    EXPECT_EQ(page_text_assigned("# P\n- [ ] a\n", 1, "b@c"), "# P\n- [ ] a @b@c\n");
    EXPECT_EQ(page_text_assigned("# P\n- [ ] a\n", 0, "b@c"), "# P\n- [ ] a\n");
}

// ---- on a real file ----

class PageWrites : public ::testing::Test {
protected:
    void SetUp() override {
        // Buffers live in the shared state under a key made from the path. A new path for each
        // test keeps it from meeting the buffer of an earlier one.
        static int s_pages = 0;
        m_path = "pages/p" + std::to_string(++s_pages) + ".tqp";
        // Toasts outlive a test, and the failing save below expects exactly one.
        toasts_clear();
    }
    TempWorkspace ws;
    std::string m_path;
};

TEST_F(PageWrites, ATickAndAnAssignmentReachTheDisk) {
    ws.write(m_path, "# P\r\n- [ ] a\r\nplain\r\n");
    open_file(m_path);
    page_task_toggle(m_path, 1);
    EXPECT_EQ(read_file(ws.at(m_path)), "# P\r\n- [x] a\r\nplain\r\n");
    // The assignment builds on the buffer the tick left behind, so the file has to show both
    // edits.
    page_task_assign(m_path, 1, "b@c.de");
    EXPECT_EQ(read_file(ws.at(m_path)), "# P\r\n- [x] a @b@c.de\r\nplain\r\n");
    // A line without a box changes nothing and is still saved.
    state_set(buf_key(m_path), "# P\nplain\n");
    page_task_toggle(m_path, 1);
    EXPECT_EQ(read_file(ws.at(m_path)), "# P\nplain\n");
    EXPECT_FALSE(is_unsaved(m_path));
}

TEST_F(PageWrites, ASaveThatFailsLeavesTheBufferUnsavedWithTheToast) {
    ws.write(m_path, "- [ ] a\n");
    open_file(m_path);
    fs::remove(ws.at(m_path));
    // A folder at the page's path makes writing the file fail, while the buffer loaded before
    // stays usable.
    fs::create_directory(ws.at(m_path)); // the page became a folder outside Studio
    page_task_toggle(m_path, 0);
    // The tick stays in the buffer although it never reached the disk, so the user's edit is not
    // lost.
    EXPECT_EQ(state_get(buf_key(m_path)), "- [x] a\n");
    EXPECT_TRUE(is_unsaved(m_path));
    const auto toasts = toast_texts();
    // This has to be an ASSERT, because the next line reads the first toast.
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("can't write file "), std::string::npos) << toasts[0];
    // A second edit starts from the unsaved buffer, not from the disk, so its result carries the
    // earlier tick as well.
    page_task_assign(m_path, 0, "b@c.de");
    EXPECT_EQ(state_get(buf_key(m_path)), "- [x] a @b@c.de\n");
    EXPECT_TRUE(is_unsaved(m_path));
    fs::remove(ws.at(m_path));
}

} // namespace
