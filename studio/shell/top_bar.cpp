// The top bar's decisions: how wide each detail level is, which level fits, what each level shows,
// and what a click does. Drawn by top_bar_panel.cpp.
// Sections: fit · items · actions
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "studio/account/device.h"
#include "studio/ai/ai.h"
#include "studio/projects/projects.h"
#include "studio/publish/publish.h"
#include "studio/studiodev/studiodev.h"
#include "studio/sync/sync.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>

namespace studio {

using namespace tarq;

namespace {

// The pop-out button stands in for the assistant card, which a window under 860 has no room for.
bool offers_pop_out() {
    const double width = window_width();
    return width > 0 && width < 860 && !ai_is_popped();
}

// The file path as the bar shows it: the project's own prefix left out wherever it occurs.
Text file_in_project(const Text& file, const Text& project) {
    return project.empty() ? file : text_remove(file, project + "/");
}

Text advances_text(const Text& total, unsigned level) {
    return icon("star") + " " + total + (level == 0 ? " advanced" : "");
}

bool shows_advances(const Text& total) { return !total.empty() && total != "0"; }

} // namespace

// ---- fit ----

namespace {

// The widths the bar drew its items at, by kind and text: the fit adds up what the widgets really
// take (texts, icons, paddings), not a guess of it. Bounded: a long run meets many locations.
std::map<std::pair<int, Text>, double, std::less<>> s_drawn;

// The width an item not drawn yet is taken to need: its text plus a widget's padding.
double width_guess(const TopBarItem& item) {
    switch (item.kind) {
    case TopBarKind::Logo: return 20;
    case TopBarKind::Title:
    case TopBarKind::Location: return text_width(item.text);
    case TopBarKind::Button:
    case TopBarKind::PrimaryButton:
    case TopBarKind::Badge: return text_width(item.text) + 26;
    case TopBarKind::IconButton: return 34;
    case TopBarKind::Spinner: return 32;
    case TopBarKind::Avatar: return 30;
    case TopBarKind::Gap:
    case TopBarKind::RowStart:
    case TopBarKind::DevMenu:
    case TopBarKind::RowEnd: break;
    }
    return 0;
}

bool takes_room(TopBarKind kind) {
    return kind != TopBarKind::Gap && kind != TopBarKind::RowStart && kind != TopBarKind::RowEnd
           && kind != TopBarKind::DevMenu;
}

// The developer menu draws its own buttons; its share is that of its buttons at each level.
double dev_menu_width(unsigned level) {
    if (dev_mode_active())
        return level == 0 ? text_width(icon("check-circle") + "  Developer Access") + 26 + 34
                                + text_width(icon("rocket") + "  Developer") + 26
                                + text_width(icon("eye") + "  View as normal user") + 26
                          : 162;
    if (is_developer())
        return level == 0 ? text_width(icon("eye") + "  Developer view") + 26 : 34;
    return 0;
}

} // namespace

void top_bar_item_drawn(const TopBarItem& item, double width) {
    if (!takes_room(item.kind))
        return;
    if (s_drawn.size() > 256)
        s_drawn.clear();
    s_drawn.insert_or_assign({int(item.kind), item.text}, width);
}

double top_bar_fit(unsigned level) {
    // Items in a row stand the Ui's spacing apart; a gap adds its points to that.
    const double spacing = current_ui().spacing().x;
    double width = 0;
    int placed = 0;
    for (const TopBarItem& item : top_bar_items(level)) {
        if (item.kind == TopBarKind::Gap)
            width += item.points;
        if (item.kind == TopBarKind::DevMenu)
            width += dev_menu_width(level);
        if (!takes_room(item.kind))
            continue;
        const auto drawn = s_drawn.find(std::pair<int, Text>{int(item.kind), item.text});
        width += drawn != s_drawn.end() ? drawn->second : width_guess(item);
        ++placed;
    }
    return width + spacing * double(std::max(placed - 1, 0));
}

unsigned top_bar_level() {
    const double width = window_width();
    if (width <= 0)
        return 0;
    for (unsigned level = 0; level <= 2; ++level)
        if (width >= top_bar_fit(level) + 24)
            return level;
    return 3;
}

// ---- items ----

std::vector<TopBarItem> top_bar_items(unsigned level) {
    using Kind = TopBarKind;
    using Action = TopBarAction;
    const Text project = state_get("proj");
    const bool wide = level <= 1; // text on Check, Publish and Co-Op
    std::vector<TopBarItem> items;
    items.reserve(24);

    items.push_back({Kind::Logo});
    if (wide)
        items.push_back({Kind::Title, "Tarq Studio"});
    if (level == 0) {
        const Text file = state_get("file");
        const Text tail = file.empty() ? Text() : "  " + icon("caret-right") + "  " + file_in_project(file, project);
        items.push_back({Kind::Location, "  " + project + tail});
    } else if (level <= 2 && !project.empty()) {
        items.push_back({Kind::Location, "  " + project});
    }
    items.push_back({.kind = Kind::Gap, .points = wide ? 18.0 : 8.0});

    auto wide_or_icon = [&](const char* glyph, const char* words, const char* hover, Action action) {
        if (wide)
            items.push_back({Kind::Button, icon(glyph) + words, {}, action});
        else
            items.push_back({Kind::IconButton, icon(glyph), hover, action});
    };
    wide_or_icon("check-circle", "  Check", "Check: find problems without running (Cmd+Shift+K)", Action::Check);
    items.push_back({Kind::PrimaryButton, icon("play") + "  Preview", {}, Action::Preview});
    wide_or_icon("rocket", "  Publish", "Publish: install it on this computer as a real app", Action::Publish);
    items.push_back({Kind::IconButton, icon("list"), "Versions: see what's live, run or bring back old versions",
                     Action::Versions});
    wide_or_icon("users", "  Co-Op", "Co-Op: work on a project together", Action::Coop);
    if (offers_pop_out())
        items.push_back({Kind::IconButton, icon("sparkle"),
                         "AI assistant: the window is too narrow for its card, so it opens in its own window",
                         Action::PopOut});
    if (const std::int64_t live = live_version_get(project); live > 0)
        items.push_back({Kind::Badge, "v" + int_to_text(live) + " live"});
    if (!autosave_on()) {
        // Counted before the button: in the frame of its click the badge still shows this count.
        std::int64_t unsaved = 0;
        for (const Text& tab : tabs_list())
            unsaved += is_unsaved(tab) ? 1 : 0;
        items.push_back({Kind::IconButton, icon("refresh"),
                         "Save & refresh: write your edits to the Desktop folder and load changes made there",
                         Action::SaveRefresh});
        if (unsaved > 0)
            items.push_back({Kind::Badge, int_to_text(unsaved) + " unsaved"});
    }
    if (!state_get("phase").empty() || !state_get("pub.phase").empty() || !state_get("app.phase").empty())
        items.push_back({Kind::Spinner});

    items.push_back({Kind::RowStart});
    items.push_back({Kind::DevMenu});
    items.push_back({Kind::IconButton, icon("gear"), "Settings", Action::Settings});
    if (const Text email = device_field("email"); !email.empty())
        items.push_back({Kind::Avatar, email});
    if (project_is_shared(project)) {
        items.push_back({Kind::IconButton, icon("user-plus"), "Invite someone to " + project, Action::Invite});
        // The relay lists everyone online, this member too, whose avatar stands just before.
        const Text me = device_field("email");
        for (const Text& line : text_lines(state_get("space.here:" + project)))
            if (!line.empty() && (me.empty() || text_first_part(line, '\t') != me))
                items.push_back({Kind::Avatar, Text(text_first_part(line, '\t'))});
    }
    if (const Text total = state_get("adv.total"); shows_advances(total))
        items.push_back({Kind::Badge, advances_text(total, level)});
    if (const Text update = state_get("update"); !update.empty()) {
        items.push_back({Kind::Button, icon("arrow-right") + "  Update to " + update, {}, Action::Update});
        // Until the update ends, whatever it says.
        if (!state_get("update.phase").empty())
            items.push_back({Kind::Spinner});
    }
    if (!state_get("notice.ver").empty())
        items.push_back({Kind::Button, icon("star") + "  What's new", {}, Action::WhatsNew});
    items.push_back({Kind::RowEnd});
    return items;
}

// ---- actions ----

namespace {

// A page's button opens it, and from the page itself goes back to the editor.
void toggle_view(std::string_view page) {
    state_set("view", state_get("view") == page ? "editor" : Text(page));
}

} // namespace

void top_bar_act(TopBarAction action, bool phase_empty) {
    const Text project = state_get("proj");
    switch (action) {
    case TopBarAction::None: break;
    case TopBarAction::Check:
        if (phase_empty)
            check_start();
        break;
    case TopBarAction::Preview:
        if (phase_empty) {
            state_set("view", "editor");
            preview_build_start();
        }
        break;
    case TopBarAction::Publish:
        if (project.empty()) {
            toast("Pick a project on the left first");
        } else if (state_get("pub.phase").empty() && save_project_tabs(project)) {
            // A failed save has said why: the Core would check the older text on disk.
            state_set("output", "Publishing " + project + " — checking it with Tarq first…");
            publish_check_start("");
        }
        break;
    case TopBarAction::Versions: toggle_view("publish"); break;
    case TopBarAction::Coop: toggle_view("coop"); break;
    case TopBarAction::PopOut: ai_pop_out(); break;
    case TopBarAction::SaveRefresh: {
        const bool saved = save_all(SaveMode::Explicit);
        reload_tabs();
        // A failed write has shown its own toast; "updated" would then say the opposite.
        if (saved)
            toast(icon("check") + "  Desktop folder updated");
        break;
    }
    case TopBarAction::Settings: toggle_view("settings"); break;
    case TopBarAction::Invite:
        state_set("dialog.text", "");
        state_set("dialog", "invite");
        break;
    case TopBarAction::Update: self_update_start(state_get("update")); break;
    case TopBarAction::WhatsNew:
        copy_text(state_get("notice.prompt"));
        state_set("notice.open", "1");
        break;
    }
}

} // namespace studio
