// The Co-Op page of the centre view "coop": invitations with Join and Decline, then the current
// project's form: none picked, only the user's, or shared with its status, people and progress page.
// Drawn from state keys every frame; it writes only on clicks.
// Sections: invitations · the three forms · texts · the page
#include "studio/coop/coop.h"
#include "studio/coop/coop_page.h"
#include "studio/coop/space_files.h"

#include "studio/account/device.h"
#include "studio/projects/projects.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

void gap(float points) {
    current_ui().add_space(points);
}

// The text is emptied before the kind is set, so a dialog starts with a blank field and not with
// what was typed in an earlier one.
void dialog_open(std::string_view kind) {
    state_set("dialog.text", "");
    state_set("dialog", kind);
}

// The page "Add a progress page" writes: the project's own board, without a Members metric.
Text progress_page(std::string_view project) {
    // The body after the heading line, as the page format reads it.
    static constexpr std::string_view kBody = "> This is your page. Tick tasks, edit the text (Edit), or ask the AI "
                                              "to redesign it.\n"
                                              "\n"
                                              "metric: Tasks done | auto\n"
                                              "progress: Progress | auto\n"
                                              "\n"
                                              ":: board\n"
                                              "## To do\n"
                                              "- [ ] First idea\n"
                                              "## Doing\n"
                                              "- [ ] Something in progress\n"
                                              "## Done\n"
                                              "- [x] Made this page\n"
                                              ":: end\n"
                                              "\n"
                                              "## Notes\n"
                                              "Write anything here.\n";
    // Only the heading depends on the project, so it is joined here in front of the fixed body; a
    // project "Garden" gives "# Garden" as the first line.
    return "# " + Text(project) + "\n" + Text(kBody);
}

// ---- invitations ----

void invitations_draw(const Text& invitations) {
    caption("Invitations");
    for (const Text& line : text_lines(invitations)) {
        // A line counts only with exactly four tab-separated fields: space id, name, owner,
        // inviter. One with three or five is skipped whole, so the reads below have all their
        // parts and no half-filled row appears.
        if (text_part_count(line, "\t") != 4)
            continue;
        // The id is not shown but goes to space_invitation_answer unchanged, which matches it
        // against the first field of the lines in "spl.inv" to drop the answered ones.
        const Text id = text_part(line, "\t", 0), name = text_part(line, "\t", 1);
        const Text owner = text_part(line, "\t", 2), inviter = text_part(line, "\t", 3);
        row_start();
        avatar(inviter);
        label(name);
        label_dim(coop_invitation_from_text(owner, inviter));
        row_start_tall();
        // The click blocks the frame until the Core has answered. A success rewrites "spl.inv",
        // but the loop walks lines taken from the page's own copy, so the rows after this one are
        // still drawn.
        if (button_primary(icon("check") + "  Join " + name))
            space_invitation_answer(id, true);
        if (button("Decline " + name))
            space_invitation_answer(id, false);
        // Closes the tall button row first, then the row of the invitation around it.
        row_end();
        row_end();
    }
    label_dim(
        "Joining makes a new project folder with their files, and your saves in it sync to everyone in the space.");
    gap(14);
}

// ---- the three forms ----

void no_project_draw() {
    label_dim("Pick a project on the left to share it, or start a new shared project.");
    gap(10);
    if (button_primary(icon("plus") + "  New shared project"))
        dialog_open("space");
}

void own_project_draw(const Text& project) {
    label(project + " is only yours right now.");
    label_dim("Share it and whoever you invite gets a live copy in their Tarq Studio. Every save syncs in about 2 "
              "seconds, you see who's online and which file they're in, and if you both change the same file, both "
              "versions are kept.");
    gap(10);
    row_start();
    // "share" is for the project that exists already, while "space" below starts a new one and
    // leaves this project as it is.
    if (button_primary(icon("users") + "  Share " + project))
        dialog_open("share");
    if (button(icon("plus") + "  New shared project instead"))
        dialog_open("space");
    row_end();
}

void person_draw(const Text& email, const Text& me, const Text& here) {
    // The empty check keeps the "(you)" mark off when the device has no address. The comparison is
    // exact, so a difference in case counts as another person.
    const bool mine = !me.empty() && email == me;
    const Text presence = coop_presence_text(email, me, here);
    row_start();
    avatar(email);
    label(mine ? email + "  (you)" : email);
    row_start_tall();
    // "away" is the one presence drawn dim; "online", with or without a file name, becomes a
    // badge.
    if (presence == "away")
        label_dim(presence);
    else
        badge(presence);
    row_end();
    row_end();
}

void progress_section_draw(const Text& project) {
    caption("Progress page");
    const Text page = project + "/plan.tqp";
    // A link at this path counts as taken even when its target is gone, so the button that writes
    // a new page is offered only where nothing stands.
    if (coop_path_taken(page)) {
        label_dim("plan.tqp is your shared board, tasks and progress — everyone sees ticks and edits live.");
        gap(6);
        if (button(icon("layout") + "  Open the progress page")) {
            open_file(page);
            // The centre still shows the "coop" view at this point; without the switch the page
            // would be open but hidden behind it.
            state_set("view", "editor");
        }
        return;
    }
    label_dim("Add a shared page to track tasks and progress together.");
    gap(6);
    if (button(icon("plus") + "  Add a progress page")) {
        // A refused or failed write ends here with a toast, so the view stays on Co-Op and no
        // missing page is opened.
        if (Text failure = coop_write_file(page, progress_page(project)); !failure.empty())
            return coop_tell_failure(failure);
        open_file(page);
        state_set("view", "editor");
    }
}

void shared_project_draw(const Text& project) {
    label_dim(project + " is shared  ·  " + coop_sync_status_text(state_get("sync.state")));
    label_dim("Your files stay on your computers — Tarq only passes each change along to your teammates.");
    // The waiting keys carry the project's name, as in "sp.waiting:Garden", while "sync.state"
    // above is one value for all projects. An empty text means no callout.
    if (Text waiting = coop_waiting_text(state_get("sp.waiting:" + project), state_get("sp.waitonline:" + project));
        !waiting.empty())
        callout(waiting);
    gap(14);
    caption("People");
    const Text me = device_field("email");
    const Text here = state_get("space.here:" + project);
    // Members come from "space.list:" and their presence from "space.here:", so someone who is not
    // online still gets a row. Blank lines would draw a person without a name.
    for (const Text& email : text_lines(state_get("space.list:" + project)))
        if (!email.empty())
            person_draw(email, me, here);
    gap(8);
    if (button_primary(icon("user-plus") + "  Invite someone"))
        dialog_open("invite");
    gap(18);
    progress_section_draw(project);
}

} // namespace

// ---- texts ----

Text coop_sync_status_text(std::string_view sync_state) {
    if (sync_state == "live")
        return "live — saves sync in about 2 seconds";
    if (sync_state == "offline")
        return "offline — changes sync when the connection is back";
    return "connecting…";
}

Text coop_waiting_text(std::string_view waiting, std::string_view wait_online) {
    // Empty or unreadable text becomes 0 and so gives no callout, as does a negative count. "3"
    // with an empty second value gives "3 changes from teammates on the way now".
    const std::int64_t count = text_to_int_or(waiting, 0);
    if (count <= 0)
        return {};
    // Exactly "1": the sync's answer said the changes arrive only while a teammate who has them is
    // online at the same time.
    return icon("clock") + "  " + int_to_text(count) + (count == 1 ? " change" : " changes") + " from teammates "
           + (wait_online == "1" ? "arrive when you and a teammate who has them are online at the same time"
                                 : "on the way now");
}

Text coop_invitation_from_text(std::string_view owner, std::string_view inviter) {
    Text text = "from " + Text(inviter);
    // With inviter "bob" and owner "ann" the line reads "from bob  ·  owner ann"; when ann invites
    // herself it is just "from ann".
    if (inviter != owner)
        text += "  ·  owner " + Text(owner);
    return text;
}

Text coop_presence_text(std::string_view email, std::string_view me, std::string_view here) {
    // The user is answered before the lines are read, so their own row shows "online" even when
    // they have no line, and without a file name.
    if (!me.empty() && email == me)
        return "online";
    for (const Text& line : text_lines(here)) {
        if (line.empty() || text_first_part(line, '\t') != email)
            continue;
        // A line without a tab has one part, so the second is read only when it exists. "ann" and
        // "ann" with an empty second field both give "online"; with "main.tq" there it is "online
        // ·  in main.tq". The first line for the address decides.
        const Text where = text_part_count(line, "\t") >= 2 ? text_part(line, "\t", 1) : Text();
        return where.empty() ? Text("online") : "online  ·  in " + where;
    }
    return "away";
}

// ---- the page ----

void coop_panel_draw() {
    gap(24);
    column_centered(640, coop_page_draw);
}

void coop_page_draw() {
    heading(icon("users") + "  Co-Op");
    gap(6);
    // Read once: a Join or Decline clicked below changes the list from the next frame on.
    const Text invitations = state_get("spl.inv");
    if (!invitations.empty())
        invitations_draw(invitations);
    const Text project = state_get("proj");
    // Invitations are drawn before this, so they show with no project picked too. The early
    // returns leave one form per frame, and the empty name is handled before project_is_shared is
    // asked about it.
    if (project.empty())
        return no_project_draw();
    if (!project_is_shared(project))
        return own_project_draw(project);
    shared_project_draw(project);
}

} // namespace studio
