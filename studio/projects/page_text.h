#pragma once
// The line format of pages (".tqp"): what kind each line is, the fields of task, progress and metric
// lines, the page's task counts, the plan of a task board, and the rewrites of a tick and of an
// assignment. Pure functions on texts, except page_task_toggle and page_task_assign, which change the
// open page's buffer and save it. Main thread.
#include "runtime/text.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace studio {

// ---- kinds of line ----

enum class LineKind {
    Title,     // "# "
    Heading,   // "## "
    Task,      // "- [ ] ", "- [x] ", "- [X] "
    Progress,  // "progress:"
    Metric,    // "metric:"
    Callout,   // "> "
    Divider,   // exactly "---"
    Board,     // exactly ":: board"
    Blank,     // empty (inside a board: skipped)
    Paragraph, // anything else
    // Inside a board only these count, besides Blank:
    Column,    // "## ": a column heading
    BoardTask, // a task line
    Note,      // any other line
};

// The kind of a trimmed line outside a board, the first match in the order above.
LineKind page_line_kind(std::string_view trimmed);
// The kind of a trimmed line between ":: board" and ":: end": Column, BoardTask, Note or Blank.
LineKind board_line_kind(std::string_view trimmed);
// The text a title, heading or callout shows: the trimmed line with every "# ", "## " or "> " removed.
tarq::Text line_shown_text(std::string_view trimmed, LineKind kind);

// ---- task lines ----

// True when the text begins with "- [ ] ", "- [x] " or "- [X] ". Does not trim.
bool is_task_line(std::string_view line);
// True when the trimmed line begins with "- [x] " or "- [X] ".
bool is_done_task(std::string_view trimmed);
// The address written last after " @", when it holds "@" and no blank; else "".
tarq::Text task_assignee(std::string_view line);
// The line trimmed, without any box marker, and without the assignee and its " @".
tarq::Text task_text(std::string_view line);

// ---- progress and metric lines ----

// The text without every occurrence of the tag, cut at its first "|", trimmed.
tarq::Text first_pipe_field(std::string_view text, std::string_view tag);

// The task counts of a whole page, boards included.
struct PageStats {
    std::int64_t total = 0;
    std::int64_t done = 0;
    // done / max(total, 1): 0 for a page without tasks.
    double share() const;
};
PageStats page_stats(const std::vector<tarq::Text>& lines);

// A progress line's value as a share from 0 to 1: the done share for "auto"; 0 for "", for what is no
// decimal number ("50%", "1/2", "nan", "infinity") and below 0; 1 above 1 and for "inf" in any case.
double progress_value(std::string_view value, const PageStats& stats);
// The share as a whole percentage, rounded with ties to even ("12%" for one eighth).
tarq::Text progress_percent(double share);
// A metric line's value as shown: "done / total" for "auto", else as written.
tarq::Text metric_value(std::string_view value, const PageStats& stats);

// ---- boards ----

// Whether the line at index is an empty "## Doing" column of a board that ends before end. `count` is
// the number of lines.
bool doing_section_empty(const std::vector<tarq::Text>& lines, std::size_t count, std::size_t index, std::size_t end);
// The index of the ":: end" line of the board that starts at line b, or the number of lines.
std::size_t board_end(const std::vector<tarq::Text>& lines, std::size_t b);

// One thing drawn in a board column, from one line of the page.
struct BoardItem {
    enum class Kind { Caption, Task, Note } kind;
    std::size_t line; // its index in the page
    tarq::Text text;  // the caption without "## ", the trimmed task or note line
};
struct BoardColumn {
    std::vector<BoardItem> items;
};
// A board as drawn: at least one and at most twelve columns (what lies beyond the twelfth goes into
// the last), lines before the first heading in the first column, blank lines left out, and in shared
// mode an empty Doing column hidden. `end` is board_end.
struct BoardPlan {
    std::size_t end = 0;
    std::vector<BoardColumn> columns;
};
inline constexpr std::size_t kMaxBoardColumns = 12;
BoardPlan board_plan(const std::vector<tarq::Text>& lines, std::size_t b, bool shared);

// ---- rewrites ----

// A raw line with its tick flipped: a done box becomes "- [ ] ", an open one "- [x] ", everything
// else on the line (indentation, "\r") kept. A line without a box comes back as it was.
tarq::Text task_line_toggled(std::string_view line);
// A raw task line assigned to `who` ("" or "Nobody": to no one): indentation, a lower-case box, the
// task text, " @" and the address; a trailing "\r" stays. A line that is no task comes back as it was.
tarq::Text task_line_assigned(std::string_view line, std::string_view who);
// The text with only line `index` rewritten by one of the two above; an index past the end changes
// nothing.
tarq::Text page_text_toggled(std::string_view text, std::size_t index);
tarq::Text page_text_assigned(std::string_view text, std::size_t index, std::string_view who);

// Flips the task on that line of the page's buffer and saves the page. A save that fails leaves the
// buffer unsaved; save_file has told the user.
void page_task_toggle(std::string_view path, std::size_t index);
// Assigns the task on that line of the page's buffer to `who` and saves the page, as the toggle does.
void page_task_assign(std::string_view path, std::size_t index, std::string_view who);

} // namespace studio
