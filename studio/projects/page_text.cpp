// The line format of pages: kinds of line, task fields, values, the board plan and the two rewrites.
// Every test looks at the trimmed line; every rewrite works on the raw line and keeps what stands
// around the box.
// Sections: kinds of line · task lines · values · boards · rewrites
#include "studio/projects/page_text.h"

#include "studio/projects/projects.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/unicode.h"

#include <algorithm>
#include <cmath>

namespace studio {
using namespace tarq;

namespace {
// Sorts trimmed page lines into kinds, reads the fields of task, progress and metric lines, lays a
// board's lines out in columns and rewrites single task lines. The drawing code hands in the
// page's split lines and gets back kinds, texts, counts or a BoardPlan. A tick or an assignment
// comes back as a line index: the buffer is read from the state, split again, changed at that
// index, joined, stored and saved. So an index is good only for the buffer text it was taken from.
constexpr std::string_view kOpenBox = "- [ ] ";
constexpr std::string_view kDoneBox = "- [x] ";
constexpr std::string_view kDoneBoxUpper = "- [X] ";
} // namespace

// ---- kinds of line ----

LineKind page_line_kind(std::string_view t) {
    // "## x" fails this test, since its second character is no blank, so titles and headings can't
    // be confused whichever is tested first.
    if (t.starts_with("# "))
        return LineKind::Title;
    if (t.starts_with("## "))
        return LineKind::Heading;
    if (is_task_line(t))
        return LineKind::Task;
    if (t.starts_with("progress:"))
        return LineKind::Progress;
    if (t.starts_with("metric:"))
        return LineKind::Metric;
    if (t.starts_with("> "))
        return LineKind::Callout;
    if (t == "---")
        return LineKind::Divider;
    if (t == ":: board")
        return LineKind::Board;
    if (t.empty())
        return LineKind::Blank;
    return LineKind::Paragraph;
}

LineKind board_line_kind(std::string_view t) {
    // Only these two prefixes count inside a board: "progress:", "> " or a second ":: board" there
    // becomes a plain note.
    if (t.starts_with("## "))
        return LineKind::Column;
    if (is_task_line(t))
        return LineKind::BoardTask;
    return t.empty() ? LineKind::Blank : LineKind::Note;
}

Text line_shown_text(std::string_view t, LineKind kind) {
    switch (kind) {
    case LineKind::Title:
        // Every "# " goes, not just the leading one: "# A # B" shows "A B".
        return text_remove(t, "# ");
    case LineKind::Heading:
    case LineKind::Column:
        return text_remove(t, "## ");
    case LineKind::Callout:
        return text_remove(t, "> ");
    default:
        return Text(t);
    }
}

// ---- task lines ----

bool is_task_line(std::string_view line) {
    // The markers end in a blank, so a box with no text after it, trimmed to "- [ ]", is no task
    // but a paragraph.
    return line.starts_with(kOpenBox) || line.starts_with(kDoneBox) || line.starts_with(kDoneBoxUpper);
}

bool is_done_task(std::string_view t) { return t.starts_with(kDoneBox) || t.starts_with(kDoneBoxUpper); }

Text task_assignee(std::string_view line) {
    const Text t = text_trim(line);
    const std::size_t at = t.rfind(" @");
    if (at == Text::npos)
        return "";
    // The last part of the split at " @".
    const std::string_view last = std::string_view(t).substr(at + 2);
    // A mention is no assignee: "Ask @bob" gives "bob", which holds no second "@". Words after the
    // address rule it out too, as in "Call @a@b today".
    if (last.find('@') == std::string_view::npos || last.find(' ') != std::string_view::npos)
        return "";
    return Text(last);
}

Text task_text(std::string_view line) {
    const Text t = text_trim(line);
    Text text = text_remove(text_remove(text_remove(t, kOpenBox), kDoneBox), kDoneBoxUpper);
    const Text who = task_assignee(t);
    if (who.empty())
        return text;
    // A box marker whose blank is the one of " @" leaves fewer bytes than the cut: nothing is left then.
    const std::int64_t keep = std::int64_t(text.size()) - std::int64_t(who.size()) - 2;
    // The cut is the assignee plus the two bytes of " @". "- [ ] Buy milk @a@b" leaves 13 bytes,
    // less 3 and 2 keeps 8: "Buy milk". For "- [ ] @a@b" the sum is 4 - 3 - 2 = -1, which is why
    // it is done in signed numbers.
    return text_trim(text_substring(text, 0, keep));
}

// ---- values ----

Text first_pipe_field(std::string_view text, std::string_view tag) {
    const Text rest = text_remove(text, tag);
    return text_trim(text_first_part(rest, '|'));
}

// The floor of 1 avoids 0 / 0, whose NaN would spread into the percentage and the bar.
double PageStats::share() const { return double(done) / double(std::max<std::int64_t>(total, 1)); }

PageStats page_stats(const std::vector<Text>& lines) {
    PageStats stats;
    for (const Text& line : lines) {
        const Text t = text_trim(line);
        if (!is_task_line(t))
            continue;
        ++stats.total;
        stats.done += is_done_task(t);
    }
    return stats;
}

double progress_value(std::string_view value, const PageStats& stats) {
    const Text v = text_trim(value);
    // Matched exactly, so "Auto" is treated as a number to parse and gives 0.
    if (v == "auto")
        return stats.share();
    const Text lower = text_lower(v);
    std::string_view unsigned_part = lower;
    if (unsigned_part.starts_with('+') || unsigned_part.starts_with('-'))
        unsigned_part.remove_prefix(1);
    // Infinity spelt out in full is not a number here, while "inf" is.
    if (unsigned_part == "infinity")
        return 0;
    const std::optional<double> number = text_to_float_or_none(v);
    // NaN needs its own test: it compares false with both bounds, so the clamp would hand it on.
    if (!number || std::isnan(*number))
        return 0;
    // The value is a share, not a percentage: "0.4" is 40 %, while "40" is clamped to 1 and shows
    // 100 %.
    return std::clamp(*number, 0.0, 1.0);
}

// nearbyint follows the default rounding mode, ties to even: 12.5 gives 12 and 37.5 gives 38,
// where std::round would give 13 for the first.
Text progress_percent(double share) { return int_to_text(std::int64_t(std::nearbyint(share * 100))) + "%"; }

Text metric_value(std::string_view value, const PageStats& stats) {
    // Compared as passed in, so the caller trims: " auto" would be shown as written.
    if (value == "auto")
        return int_to_text(stats.done) + " / " + int_to_text(stats.total);
    return Text(value);
}

// ---- boards ----

bool doing_section_empty(const std::vector<Text>& lines, std::size_t count, std::size_t index, std::size_t end) {
    // Keeps every index below inside the vector, whatever count the caller passes.
    count = std::min(count, lines.size());
    if (index >= count || text_lower(text_trim(lines[index])) != "## doing")
        return false;
    for (std::size_t j = index + 1; j < end && j < count; ++j) {
        const Text t = text_trim(lines[j]);
        if (t.starts_with("## "))
            return true;
        if (!t.empty())
            return false;
    }
    return true;
}

// A board without its end line runs to the end of the page.
std::size_t board_end(const std::vector<Text>& lines, std::size_t b) {
    for (std::size_t j = b + 1; j < lines.size(); ++j)
        if (text_trim(lines[j]) == ":: end")
            return j;
    return lines.size();
}

BoardPlan board_plan(const std::vector<Text>& lines, std::size_t b, bool shared) {
    BoardPlan plan;
    plan.end = board_end(lines, b);
    // Both passes below ask this same question. If they differed, the number of columns would no
    // longer fit the headings placed in them.
    auto hidden = [&](std::size_t j) { return shared && doing_section_empty(lines, lines.size(), j, plan.end); };

    std::size_t headings = 0;
    for (std::size_t j = b + 1; j < plan.end; ++j)
        headings += board_line_kind(text_trim(lines[j])) == LineKind::Column && !hidden(j);
    // At least one column, so that lines before or without a heading have a place and the indexing
    // below stays in range.
    plan.columns.resize(std::clamp<std::size_t>(headings, 1, kMaxBoardColumns));

    std::size_t column = 0;
    bool first_heading = true;
    for (std::size_t j = b + 1; j < plan.end; ++j) {
        const Text t = text_trim(lines[j]);
        const LineKind kind = board_line_kind(t);
        if (kind == LineKind::Blank)
            continue;
        if (kind == LineKind::Column) {
            if (hidden(j))
                continue;
            // Beyond the last column, headings go on into it.
            if (!first_heading && column + 1 < plan.columns.size())
                ++column;
            // The first heading stays in column 0, together with any lines before it; later ones
            // move on. With 14 headings the index stops at 11, so the last three share the twelfth
            // column.
            first_heading = false;
            plan.columns[column].items.push_back({BoardItem::Kind::Caption, j, line_shown_text(t, kind)});
            continue;
        }
        const auto item_kind = kind == LineKind::BoardTask ? BoardItem::Kind::Task : BoardItem::Kind::Note;
        plan.columns[column].items.push_back({item_kind, j, t});
    }
    return plan;
}

// ---- rewrites ----

Text task_line_toggled(std::string_view line) {
    // The test trims but the replacement works on the raw line, which keeps indentation and "\r".
    // Both done forms open to the same box, so "- [X] " comes back as "- [x] " after two ticks.
    if (is_done_task(text_trim(line)))
        return text_replace(text_replace(line, kDoneBox, kOpenBox), kDoneBoxUpper, kOpenBox);
    return text_replace(line, kOpenBox, kDoneBox);
}

Text task_line_assigned(std::string_view line, std::string_view who) {
    const Text t = text_trim(line);
    if (!is_task_line(t))
        return Text(line);
    const std::string_view indent = line.substr(0, line.find("- ["));
    Text out(indent);
    out += is_done_task(t) ? kDoneBox : kOpenBox;
    // task_text drops the old assignee, so a new one replaces it: "  - [X] Call @a@b" given to
    // "c@d" becomes "  - [x] Call @c@d".
    out += task_text(line);
    if (!who.empty() && who != "Nobody")
        out.append(" @").append(who);
    // A page with CRLF line ends keeps them, as the tick does.
    if (line.ends_with('\r'))
        out += '\r';
    return out;
}

namespace {
template <class Rewrite>
Text with_line_rewritten(std::string_view text, std::size_t index, Rewrite rewrite) {
    std::vector<Text> lines = text_lines(text);
    if (index < lines.size())
        lines[index] = rewrite(lines[index]);
    return text_join_lines(lines);
}

void store_and_save(std::string_view path, const Text& text) {
    // Stored before the write, so the change stays in the buffer even if saving fails.
    state_set(buf_key(path), text);
    // A failed write leaves the buffer unsaved and has shown its toast.
    (void)save_file(path);
}
} // namespace

Text page_text_toggled(std::string_view text, std::size_t index) {
    return with_line_rewritten(text, index, [](const Text& line) { return task_line_toggled(line); });
}

Text page_text_assigned(std::string_view text, std::size_t index, std::string_view who) {
    return with_line_rewritten(text, index, [who](const Text& line) { return task_line_assigned(line, who); });
}

void page_task_toggle(std::string_view path, std::size_t index) {
    store_and_save(path, page_text_toggled(state_get(buf_key(path)), index));
}

void page_task_assign(std::string_view path, std::size_t index, std::string_view who) {
    store_and_save(path, page_text_assigned(state_get(buf_key(path)), index, who));
}

} // namespace studio
