// The developer controls of the top bar: the badge, the submit button or a busy mark, the
// "Developer" menu and the switch between the developer view and the normal user's.
#include "studio/studiodev/sections.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/widgets.h"

#include <array>

namespace studio {

using namespace tarq;

namespace {

// Both directions clear "cc.ready", as role_answer does when a role arrives. The developer view is
// stored as an empty value, and dev_mode_active takes anything but "1" for it.
void view_switch(bool normal) {
    state_set("se.normal", normal ? "1" : "");
    state_set("cc.ready", "");
}

// A button with the icon and words, or in compact form the icon with the words as its tooltip.
bool icon_or_text_button(bool compact, std::string_view icon_name, std::string_view words) {
    return compact ? icon_button(icon(icon_name), words) : button(icon(icon_name) + "  " + Text(words));
}

// Acts on the first piece of wording found in the label, because an icon precedes the words of
// each item. The searches are case-sensitive, so a label reworded in dev_menu_draw needs its
// search here changed too.
void menu_act(std::string_view chosen) {
    const Text folder(studio_source_folder);
    if (chosen.find("Get Studio") != std::string_view::npos) {
        // A pull writes over files of the same name, so it starts at once only while there is no
        // main.tq; otherwise the "se-pull" dialog opens first.
        if (!path_exists(path_resolve(folder + "/main.tq")))
            return studio_source_pull_start();
        state_set("dialog", "se-pull");
        state_set("dialog.text", "");
    } else if (chosen.find("Submit") != std::string_view::npos) {
        studio_submit_dialog_open("");
    } else if (chosen.find("outbox") != std::string_view::npos) {
        developer_outbox_start();
    } else if (chosen.find("Developer downloads") != std::string_view::npos) {
        developer_downloads_start();
    } else if (chosen.find("history") != std::string_view::npos) {
        // The box opens in the same frame as the request, so it shows the last good answer, or
        // "Loading…", until the new one is taken.
        studio_history_request();
        state_set("se.histpop", "1");
    }
}

} // namespace

void dev_menu_draw(bool compact) {
    if (!is_developer())
        return;
    // Only the way back is drawn here. The early return also holds in the frame of the click, so
    // the full controls appear from the next frame.
    if (state_get("se.normal") == "1") {
        if (icon_or_text_button(compact, "eye", "Developer view"))
            view_switch(false);
        return;
    }
    badge(icon("check-circle") + (compact ? "  Dev" : "  Developer Access"));
    const Text state = state_get("se.state");
    // A non-empty "se.phase", such as "pulling" during a pull, or a queued or checking submission
    // puts the spinner in the button's place. The menu below is drawn either way.
    if (!state_get("se.phase").empty() || state == "queued" || state == "checking") {
        spinner();
    } else if (icon_button(icon("upload"), "Submit to Studio: send “" + Text(studio_source_folder)
                                               + "” to the Tarq Core's checks (if it passes and the owner approves, "
                                                 "it becomes the next Studio for everyone)")) {
        studio_submit_dialog_open("");
    }
    const std::array<Text, 5> items = {
        icon("download") + "  Get Studio's source", icon("upload") + "  Submit to Studio…",
        icon("list") + "  Studio's history",        icon("download") + "  Developer downloads",
        icon("upload") + "  Send Developer outbox",
    };
    if (const Text chosen = menu_button(icon("rocket") + (compact ? "" : "  Developer"), items); !chosen.empty())
        menu_act(chosen);
    if (icon_or_text_button(compact, "eye", "View as normal user"))
        view_switch(true);
}

} // namespace studio
