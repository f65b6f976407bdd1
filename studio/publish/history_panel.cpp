// The history card of the versions page: the kept versions newest first, each with its actions.
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

void gap(float points) { current_ui().add_space(points); }

// An entry's "v" as a whole number; nothing for one that is not, which then offers no action that
// needs its number.
std::optional<std::int64_t> entry_number(std::string_view v) {
    // Parsing twice with different fallbacks tells a real number from a failed parse: "3" gives 3
    // and 3, while "x" gives 0 and 1 and is refused. A genuine "0" or "1" still passes.
    const std::int64_t low = text_to_int_or(v, 0), high = text_to_int_or(v, 1);
    if (low != high)
        return std::nullopt;
    return low;
}

enum class Action { None, Restore, Rollback, Preview };

} // namespace

void versions_history_draw() {
    const Text project = current_project();
    const Text record = live_record_read(project);
    // The record is valid JSON but its shape is not checked on reading, so a "history" that is no
    // array counts as empty.
    const std::int64_t count = json_kind(record, "history") == "array" ? json_len(record, "history") : 0;
    row_start();
    label(icon("list") + "  Versions");
    row_start_tall();
    label_dim(int_to_text(count) + " of 9 kept");
    row_end();
    row_end();
    gap(4);
    if (count == 0) {
        label_dim("Nothing published yet. Press Publish (top bar) to make v1.");
        return;
    }

    // This number may be up to 3 seconds old, while the record above is read afresh on each draw;
    // live_record_write clears the stamp so a new version shows at once.
    const std::int64_t live = live_version_get(project);
    // A click is only noted while the rows are drawn and carried out after the loop, so every row
    // comes from the same record.
    Action action = Action::None;
    Text chosen;
    // The newest entry is last in the array: with 3 entries the rows read history[2], history[1],
    // history[0].
    for (std::int64_t i = count - 1; i >= 0; --i) {
        const Text prefix = "history[" + int_to_text(i) + "].";
        const Text v = json_text_or(record, prefix + "v", "");
        const Text note = json_text_or(record, prefix + "note", "");
        const std::optional<std::int64_t> number = entry_number(v);
        gap(4);
        separator(6);
        gap(4);
        row_start();
        badge("v" + v);
        // An entry without a number never equals the live version, so it gets no Live mark.
        if (number == live)
            label_accent("●  Live");
        label(note.empty() ? Text("Published") : note);
        label_dim(date_time_text(json_text_or(record, prefix + "when", "")));
        row_start_tall();
        const auto take = [&](Action taken) {
            action = taken;
            chosen = v;
        };
        // Restore needs no number, as it hands on the entry's "v" text unchanged.
        if (icon_button(icon("refresh"), "Restore: put this version's files back into the project"))
            take(Action::Restore);
        if (number && *number != live && icon_button(icon("rocket"), "Make this version live again (rollback)"))
            take(Action::Rollback);
        if (number && icon_button(icon("play"), "Preview this version"))
            take(Action::Preview);
        row_end();
        row_end();
    }

    switch (action) {
    case Action::None: break;
    case Action::Restore:
        // The click only sets up the "restore" dialog, with its text emptied first.
        state_set("dialog.text", "");
        state_set("restore.v", chosen);
        state_set("dialog", "restore");
        break;
    // Rollback and Preview are offered only on rows whose "v" parsed, so the fallback 0 is not
    // reached.
    case Action::Rollback: version_rollback(project, text_to_int_or(chosen, 0)); break;
    case Action::Preview: version_preview(project, text_to_int_or(chosen, 0)); break;
    }
}

} // namespace studio
