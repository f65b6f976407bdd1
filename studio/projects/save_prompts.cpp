// The boxes that ask before Studio would lose something: a tab whose file another program changed
// while the tab has edits of its own, and unsaved tabs when the window is closed.
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/shell.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

enum class Choice { None, First, Second, Cancel };

// A box with the text and three buttons in a row.
Choice three_way_box(std::string_view title, std::string_view text, std::string_view first, std::string_view second) {
    Choice choice = Choice::None;
    dialog_window(title, 460, [&] {
        label(text);
        current_ui().add_space(8);
        row_start();
        if (button_primary(first))
            choice = Choice::First;
        if (button(second))
            choice = Choice::Second;
        if (button("Cancel"))
            choice = Choice::Cancel;
        row_end();
    });
    return choice;
}

void conflict_box(const Text& path) {
    const Text name = file_name(path);
    const Choice choice = three_way_box(
        name + " changed on disk",
        "Another program changed " + path + " since Studio last read or wrote it, and this tab has edits of its "
            "own.\n\nOverwrite puts Studio's text over the disk's; Reload takes the disk's text and drops the edits "
            "made in Studio.",
        "Overwrite", "Reload");
    switch (choice) {
    case Choice::None: return;
    case Choice::First: (void)save_file(path, SaveMode::Overwrite); break;
    case Choice::Second:
        if (!reload_file(path))
            toast(name + " can't be read now; its tab keeps Studio's text.");
        break;
    case Choice::Cancel: break;
    }
    // Whatever was chosen, the box has had its answer (a failed write has told its own toast).
    state_set("save.conflict", "");
}

Text unsaved_sentence(std::int64_t count) {
    return count == 1 ? Text("1 file has unsaved changes.") : int_to_text(count) + " files have unsaved changes.";
}

void quit_box() {
    const std::int64_t count = unsaved_count();
    const Choice choice = three_way_box("Unsaved changes", unsaved_sentence(count) +
                                            " Save them before Studio closes, or discard them?",
                                        "Save all", "Discard");
    switch (choice) {
    case Choice::None: return;
    case Choice::First:
        // A file that could not be written keeps the box, with what is left.
        if (!save_all(SaveMode::Explicit) && unsaved_count() > 0)
            return;
        window_close();
        break;
    case Choice::Second: window_close(); break;
    case Choice::Cancel: break;
    }
    state_set("quit.ask", "");
}

} // namespace

bool quit_allowed() {
    if (autosave_on())
        (void)save_all(SaveMode::Explicit);
    if (unsaved_count() == 0)
        return true;
    // A conflict box would only stand in the way of the question at hand.
    state_set("save.conflict", "");
    state_set("quit.ask", "1");
    return false;
}

void save_prompts_draw() {
    // One box at a time: the shell's open dialog has the place until it closes.
    if (!state_get("dialog").empty())
        return;
    if (state_get("quit.ask") == "1")
        return quit_box();
    if (const Text path = state_get("save.conflict"); !path.empty())
        conflict_box(path);
}

} // namespace studio
