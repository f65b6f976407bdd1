// Task boards on a page: the columns of a ":: board" section side by side, and in a shared project
// a "who" drop-down under every open task that writes the assignee into the task line.
// Sections: board · assignment
#include "studio/projects/page_view.h"

#include "studio/projects/page_text.h"
#include "studio/projects/projects.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <algorithm>
#include <optional>

namespace studio {
using namespace tarq;

// ---- board ----

std::size_t page_board_draw(const std::vector<Text>& lines, std::size_t b, std::string_view path) {
    // The members of the project's space; a project that is not shared has none.
    const Text members = state_get("space.list:" + path_head(path));
    const bool shared = !members.empty();
    const BoardPlan plan = board_plan(lines, b, shared);

    std::optional<std::size_t> toggle; // acted on once the board is drawn
    current_ui().add_space(6);
    columns_start(std::int64_t(plan.columns.size()));
    for (std::size_t c = 0; c < plan.columns.size(); ++c) {
        if (c > 0)
            next_column();
        for (const BoardItem& item : plan.columns[c].items) {
            switch (item.kind) {
            case BoardItem::Kind::Caption:
                caption(item.text);
                break;
            case BoardItem::Kind::Note:
                label_small(item.text);
                break;
            case BoardItem::Kind::Task:
                if (is_done_task(item.text) || !shared) {
                    if (page_task_row_draw(item.text))
                        toggle = item.line;
                    break;
                }
                // The drop-down below names the assignee, so the row does not.
                if (task_row_draw(task_text(item.text), false))
                    toggle = item.line;
                task_assign_draw(path, item.line, item.text, members);
                current_ui().add_space(4);
                break;
            }
        }
    }
    columns_end();
    current_ui().add_space(6);
    if (toggle)
        page_task_toggle(path, *toggle);
    return plan.end;
}

// ---- assignment ----

void task_assign_draw(std::string_view path, std::size_t j, std::string_view t, std::string_view members) {
    const Text who = task_assignee(t);
    std::vector<Text> options{"Nobody"};
    for (Splitter parts(members, "\n"); auto part = parts.next();) {
        Text member = text_trim(*part);
        if (!member.empty())
            options.push_back(std::move(member));
    }
    // An assignee who has left the space stays selectable.
    if (!who.empty() && std::find(options.begin() + 1, options.end(), who) == options.end())
        options.push_back(who);

    const Text current = who.empty() ? Text("Nobody") : who;
    // Named after the path and line, so a script finds it whatever it shows.
    const Text id = "who:" + Text(path) + ":" + int_to_text(std::int64_t(j));
    row_start();
    label_dim(icon("users"));
    const Text chosen = dropdown(id, current, options, id);
    row_end();
    if (chosen != current)
        page_task_assign(path, j, chosen);
}

} // namespace studio
