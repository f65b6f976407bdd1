// The versions page: the model in one paragraph, then the Publish card, the phone card for
// developers and the kept versions. Drawn from the state store every frame; actions go to publishing.
#include "studio/publish/publish.h"

#include "studio/projects/projects.h"
#include "studio/publish/pages.h"
#include "studio/shell/shell.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/inputs.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kNoteField = "What changed in this version?";

void gap(float points) { current_ui().add_space(points); }

// A live version below 1 means nothing is published yet: one change with live 0 gives "1 change
// since the start:", three with live 4 give "3 changes since v4:".
Text change_header(std::size_t count, std::int64_t live) {
    return int_to_text(static_cast<std::int64_t>(count)) + " change" + (count == 1 ? "" : "s") + " since " +
           (live < 1 ? Text("the start") : "v" + int_to_text(live)) + ":";
}

} // namespace

void versions_panel_draw() {
    gap(30);
    column_centered(620, versions_page_draw);
}

// With no project chosen, the heading and a hint are all that is drawn. The early return keeps the
// cards below from working with an empty project name.
void versions_page_draw() {
    const Text project = current_project();
    heading(project.empty() ? Text("Versions") : "Versions · " + project);
    if (project.empty()) {
        label_dim("Pick a project on the left first.");
        return;
    }
    label_dim("Your project folder is the draft. Preview runs it. Publish checks it with Tarq and makes it the next "
              "live version. The 9 newest versions are kept — preview any of them, make one live again, or restore "
              "its files to recover something.");
    gap(10);
    card(publish_card_draw);
    if (is_developer()) {
        gap(10);
        card(phone_page_draw);
    }
    gap(10);
    card(versions_history_draw);
}

// Gathers the card's wording without drawing anything. The header stays empty when the draft has
// no changes, and the card tests the list itself, not the header.
PublishCardTexts publish_card_texts() {
    const Text project = current_project();
    const std::int64_t live = live_version_get(project);
    PublishCardTexts texts;
    texts.status = live < 1 ? Text("Not published yet") : "Live: version v" + int_to_text(live);
    texts.changes = draft_changes_get(project);
    if (!texts.changes.empty())
        texts.changes_header = change_header(texts.changes.size(), live);
    texts.checking = state_get("pub.phase") == "checking";
    texts.publish = "  Publish v" + int_to_text(publish_next_version(project));
    return texts;
}

// Button presses are only noted while the card is laid out and acted on at the end, so the row is
// closed and the message drawn before an action changes the state they depend on.
void publish_card_draw() {
    const PublishCardTexts texts = publish_card_texts();
    row_start();
    label(icon("rocket") + "  " + texts.status);
    row_end();
    gap(4);
    if (texts.changes.empty()) {
        label_dim(icon("check") + "  The draft is the same as the live version.");
    } else {
        label_small(texts.changes_header);
        for (const Text& line : texts.changes)
            label_small("     " + line);
    }

    gap(8);
    // Read each frame ahead of the buttons, so a press on Publish passes on the note as it stands
    // in that same frame.
    const Text note = input(kNoteField, "");
    gap(4);
    bool publish = false, preview = false;
    row_start();
    // The spinner takes the place of the Publish button, so the flag stays false and this card
    // can't start a second check during the first. Preview stays visible and is held back by its
    // own test of "phase" below.
    if (texts.checking) {
        spinner();
        label_dim("Checking with Tarq…");
    } else {
        publish = button_primary(icon("rocket") + texts.publish);
    }
    preview = button(icon("play") + "  Preview the draft");
    row_end();

    const Text message = state_get("pub.msg");
    if (!message.empty())
        scroll_box(message, 6);

    if (publish)
        publish_check_start(note);
    if (preview) {
        // A build started now would take over the job of the check or the run under way.
        if (!state_get("phase").empty()) {
            toast("Wait for the current check or run to finish");
            return;
        }
        // The centre view draws the output panel only under the editor, so leaving this page
        // brings that panel into sight for the build.
        state_set("view", "editor");
        preview_build_start();
    }
}

} // namespace studio
