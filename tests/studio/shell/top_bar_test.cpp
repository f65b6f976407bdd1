// The top bar: the level chosen by the window's width with the real fonts, what every level shows,
// and what its clicks do.
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"
#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::icon;
using tarq::state_get;
using tarq::state_set;
using tarq::Text;

namespace {

// The state keys the tests here lean on, emptied before each test because state is set through
// free functions and outlives the fixture object. A key that is not in this list has to be cleared
// by the test that sets it, as the Publish test does with pl.ok.
constexpr const char* kBarKeys[] = {
    "proj", "file", "phase", "pub.phase", "app.phase", "view", "adv.total", "update", "notice.ver",
    "notice.prompt", "notice.open", "ai.popped", "preview.mode", "tabs", "set.loaded", "set:autosave",
    "se.role", "se.normal", "output", "dialog", "dialog.text", "space.here:app", "isp:app", "isp:app:t", "update.phase",
};

class TopBar : public ::testing::Test {
protected:
    // The keychain reset matters as much as the keys: a device left by an earlier test would add
    // the user's own avatar and make the bar wider than the next test expects.
    void SetUp() override {
        process_local_core(); // secrets in fallback files under the test's HOME
        tarq::app_icon(tarq::builtin_window_icon());
        for (const char* key : kBarKeys)
            state_set(key, "");
        tarq::keychain_reset_for_tests();
        tarq::toasts_clear();
    }
    // Toasts are dropped on the way out too, so that a test outside this fixture that reads
    // toast_texts() does not find this one's.
    void TearDown() override { tarq::toasts_clear(); }

    // The answer of `query` inside one frame of a window `width` points wide.
    template <typename Query>
    auto in_window(double width, Query query) {
        // The width is narrowed to float here, so a test that needs an exact boundary must first
        // pick a width that float can hold. The height stays 900 in every test.
        m_window.set_screen_size(ImVec2(float(width), 900));
        // The answer is built empty before the frame fills it, so a query must return a value of a
        // default-constructible type. That is why lambdas that merely draw return 0 or true.
        decltype(query()) answer{};
        // The query has to run inside the frame, because outside one the window has no width and
        // top_bar_level() answers 0 whatever size was set.
        run_ui_frame(m_window, [&] { answer = query(); });
        return answer;
    }
    // Makes the project one with a shared space: for "app" it writes app/.tarq/space.txt holding
    // "space-app" and empties isp:app:t. Tests that put teammates into space.here call this first.
    void make_shared(const std::string& project) const {
        m_workspace.write(project + "/.tarq/space.txt", "space-" + project);
        state_set("isp:" + project + ":t", "");
    }

private:
    // Members are built before SetUp runs, so the workspace is already there when the core starts.
    // It is declared before the window and therefore destroyed after it.
    TempWorkspace m_workspace{false};
    HeadlessWindow m_window;
};

// The float window width at or just above `points`, as the window reports it.
double width_at_least(double points) {
    // Narrowing can round down: 1000.1 becomes about 1000.09998, and the step below lifts it to
    // the next float, about 1000.10004.
    float width = float(points);
    // Without this step a rounded-down width would sit a hair below the fit plus 24, and the bar
    // would rightly pick the next level where the test expects this one.
    if (double(width) < points)
        width = std::nextafter(width, INFINITY);
    return width;
}

// False for an empty list. The level is not looked at, so the caller decides which level's items
// to pass.
bool has_action(const std::vector<TopBarItem>& items, TopBarAction action) {
    for (const auto& item : items)
        if (item.action == action)
            return true;
    return false;
}

// Keeps the order and any duplicates, so comparing the result checks how often and in which order
// a kind appears. An empty result means that there is no such item, which is not the same as an
// item with empty text.
std::vector<Text> texts_of(const std::vector<TopBarItem>& items, TopBarKind kind) {
    std::vector<Text> texts;
    for (const auto& item : items)
        if (item.kind == kind)
            texts.push_back(item.text);
    return texts;
}

// ---- level ----

TEST_F(TopBar, AWidthOfExactlyTheFitPlus24PicksTheLevelAndOnePointLessTheNext) {
    state_set("proj", "shop");
    state_set("file", "shop/main.tq");
    state_set("adv.total", "12");
    state_set("update", "0.5.0");
    state_set("ai.popped", "1"); // the base stays 74 at every width
    // Level 3 is left out because it is the last resort: it is chosen when level 2 does not fit,
    // so it has no boundary of its own below it.
    for (unsigned level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        // The fit is measured in a wide window and then used to find the boundary. That holds only
        // if it is the same at the boundary width, which the first check below makes sure of.
        const double fit = in_window(1440, [&] { return top_bar_fit(level); });
        const double exact = width_at_least(fit + 24);
        EXPECT_EQ(in_window(exact, [&] { return top_bar_fit(level); }), fit);
        EXPECT_EQ(in_window(exact, top_bar_level), level);
        // With a fit of 1000 the level is chosen at 1024 and the next one at 1023. This also shows
        // that the next level is at least a point narrower, or the bar would skip past it.
        EXPECT_EQ(in_window(exact - 1, top_bar_level), level + 1);
    }
    // Levels must get strictly narrower. One as wide as the level before it could not be picked at
    // any width, because the earlier level would already fit.
    EXPECT_GT(in_window(1440, [] { return top_bar_fit(0); }), in_window(1440, [] { return top_bar_fit(1); }));
    EXPECT_GT(in_window(1440, [] { return top_bar_fit(1); }), in_window(1440, [] { return top_bar_fit(2); }));
    EXPECT_EQ(in_window(200, top_bar_level), 3u);
}

TEST_F(TopBar, TheChosenLevelsLastItemEndsInsideTheWindowAtEveryWidth) {
    // Everything the bar can hold, with long texts.
    tarq::keychain_set("device", R"({"id":"d","secret":"00","email":"ada@example.com"})");
    make_shared("app");
    state_set("proj", "app");
    state_set("file", "app/lib/a-rather-long-folder-name/and-a-long-file-name.tq");
    // Two people are online, one person a line with the file after a tab. Carol's file is empty, a
    // case that must still take up an avatar's room.
    state_set("space.here:app", "bob@example.com\tmain.tq\ncarol@example.com\t");
    state_set("adv.total", "12345");
    state_set("update", "10.20.30");
    state_set("notice.ver", "10.20.30");
    state_set("phase", "checking");
    state_set("set.loaded", "1");
    state_set("set:autosave", "off");
    // 65 widths, with 840 and 860 on either side of the point where the pop-out button comes and
    // goes.
    for (double width = 640; width <= 1920; width += 20) {
        SCOPED_TRACE(width);
        // Declared outside the two frames so that the second frame's values overwrite the first's.
        // The check below sees the settled ones.
        float right = 0;
        unsigned level = 0;
        // The first frame at a width may draw items the bar has not measured yet.
        for (int frame = 0; frame < 2; ++frame)
            in_window(width, [&] {
                // Read in the same frame as the drawing, so the level checked below is the one
                // that belongs to this width.
                level = top_bar_level();
                tarq::top_panel("top", [&] {
                    top_bar_draw();
                    // ImGui reports the rectangle of the last item submitted, so this must
                    // directly follow the drawing and stay inside the panel. Any item drawn in
                    // between would be measured instead.
                    right = ImGui::GetItemRectMax().x;
                });
                return 0;
            });
        // Level 3 has nothing narrower to fall back to, so in a very small window it may run past
        // the edge.
        if (level < 3) {
            EXPECT_LE(right, width) << "level " << level;
        }
    }
}

TEST_F(TopBar, AnUpdateUnderWayShowsASpinnerOnItsItem) {
    state_set("update", "0.5.0");
    // Gives the kind of the item right behind Update. The level is passed in, so the list can be
    // built without a frame.
    auto after_update = [] {
        const std::vector<TopBarItem> items = top_bar_items(0);
        // Stops one short of the end because the item after the match is read. Written as i + 1 <
        // size, it also holds for an empty list, where size - 1 would wrap round.
        for (std::size_t i = 0; i + 1 < items.size(); ++i)
            if (items[i].action == TopBarAction::Update)
                return items[i + 1].kind;
        // Logo stands for "no Update item, or nothing behind it". The second expectation fails on
        // it, so that one proves both the item and its spinner.
        return TopBarKind::Logo;
    };
    EXPECT_NE(after_update(), TopBarKind::Spinner);
    state_set("update.phase", "installing");
    EXPECT_EQ(after_update(), TopBarKind::Spinner);
    state_set("update.phase", "");
}

TEST_F(TopBar, NoWidthYetIsLevelZeroWithoutThePopOut) {
    EXPECT_EQ(top_bar_level(), 0u); // outside a frame the window has no width
    // Zero is below 860, so the width test alone would offer the pop-out here. A width of zero has
    // to be told apart from a narrow window.
    EXPECT_FALSE(has_action(top_bar_items(0), TopBarAction::PopOut));
}

TEST_F(TopBar, Widths859And860ChangeTheBaseAndThePopOut) {
    // The fit must count the pop-out at each of these levels, since the button is offered whatever
    // level is chosen. With a spacing of 8, the window one point narrower needs 42 points more.
    for (unsigned level = 0; level <= 2; ++level) {
        SCOPED_TRACE(level);
        // The pop-out button, not drawn yet, and the spacing before it.
        EXPECT_EQ(in_window(859, [&] { return top_bar_fit(level); }) - in_window(860, [&] { return top_bar_fit(level); }),
                  34 + in_window(860, [] { return double(tarq::current_ui().spacing().x); }));
    }
    // Level 3 drops the location but keeps the pop-out, as the narrowest windows are where it is
    // needed.
    EXPECT_TRUE(has_action(in_window(859, [] { return top_bar_items(3); }), TopBarAction::PopOut));
    EXPECT_FALSE(has_action(in_window(860, [] { return top_bar_items(3); }), TopBarAction::PopOut));
    // Once popped out, the button is gone at both widths and the fit no longer depends on the
    // width. The boundary test at the top relies on this.
    state_set("ai.popped", "1");
    EXPECT_FALSE(has_action(in_window(859, [] { return top_bar_items(3); }), TopBarAction::PopOut));
    EXPECT_EQ(in_window(859, [] { return top_bar_fit(0); }), in_window(860, [] { return top_bar_fit(0); }));
}

// ---- what each level shows ----

TEST_F(TopBar, TheLocationByLevel) {
    struct Case {
        const char* what;
        const char* project;
        const char* file;
        unsigned level;
        // An empty list means that no location item exists. A list holding two spaces means that
        // the item is there without a name, which happens at level 0 when nothing is open.
        std::vector<Text> location;
    } cases[] = {
        {"nothing open, level 0", "", "", 0, {"  "}},
        {"nothing open, level 1", "", "", 1, {}},
        {"nothing open, level 2", "", "", 2, {}},
        {"a project without a file", "app", "", 0, {"  app"}},
        {"every app/ goes", "app", "app/lib/app/x.tq", 0, {"  app  " + icon("caret-right") + "  lib/x.tq"}},
        {"level 1: the project only", "app", "app/lib/app/x.tq", 1, {"  app"}},
        {"level 2: the project only", "app", "app/lib/app/x.tq", 2, {"  app"}},
        {"level 3: nothing", "app", "app/lib/app/x.tq", 3, {}},
    };
    // For "app/lib/app/x.tq" both the leading "app/" and the inner one are removed, which leaves
    // "lib/x.tq" behind the caret. From level 1 on the file is not shown at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state_set("proj", c.project);
        state_set("file", c.file);
        EXPECT_EQ(texts_of(top_bar_items(c.level), TopBarKind::Location), c.location);
    }
}

TEST_F(TopBar, TheAdvancesBadgeByLevelAndCount) {
    struct Case {
        const char* total;
        unsigned level;
        // A total of "0" and an empty total both give no badge. The word "advanced" is dropped
        // from level 1 on, while the number stays even at level 3.
        std::vector<Text> badges;
    } cases[] = {
        {"12", 0, {icon("star") + " 12 advanced"}},
        {"12", 1, {icon("star") + " 12"}},
        {"12", 3, {icon("star") + " 12"}},
        {"0", 0, {}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.total) + " at " + std::to_string(c.level));
        state_set("adv.total", c.total);
        EXPECT_EQ(texts_of(top_bar_items(c.level), TopBarKind::Badge), c.badges);
    }
    // The last case left the total empty, so this is the fit of a bar without the badge.
    const double without = in_window(1440, [] { return top_bar_fit(0); });
    state_set("adv.total", "12");
    // The fit is worked out apart from the item list, so a badge that is listed but not counted
    // would push the last item out of the window. The bound leaves the exact text width to the
    // font.
    EXPECT_GT(in_window(1440, [] { return top_bar_fit(0); }), without + 26);
}

TEST_F(TopBar, EveryItemOfTheFullBarAtLevelsZeroAndTwo) {
    using K = TopBarKind;
    using A = TopBarAction;
    tarq::keychain_set("device", R"({"id":"d","secret":"00","email":"ada@example.com"})");
    make_shared("app");
    state_set("proj", "app");
    state_set("file", "app/main.tq");
    // Ada's own line stands among those online; her avatar shows once.
    state_set("space.here:app", "bob@example.com\tmain.tq\nada@example.com\tmain.tq\ncy@example.com\n");
    state_set("set.loaded", "1");
    state_set("set:autosave", "off");
    state_set("tabs", "app/main.tq\napp/a.tq\napp/b.tq\napp/c.tq");
    // Four tabs are open and three have a buffer; c.tq has none. The badge must therefore say "3
    // unsaved" and not 4.
    for (const char* path : {"app/main.tq", "app/a.tq", "app/b.tq"})
        state_set("buf:" + Text(path), "edited");
    state_set("phase", "checking");
    state_set("adv.total", "3");
    state_set("update", "0.5.0");
    state_set("notice.ver", "0.9.3");
    // The fields compared for every item. The points are checked apart, and only for the gap.
    struct Expected {
        K kind;
        Text text;
        Text hover;
        A action;
    };
    const Text invite = "Invite someone to app";
    // These come out the same at both levels. Ada's avatar is drawn from the device's email, so
    // her presence line must not add a second one, and the newline after cy must not add an empty
    // one.
    const std::vector<Expected> tail = {
        {K::RowStart, "", "", A::None},
        {K::DevMenu, "", "", A::None},
        {K::IconButton, icon("gear"), "Settings", A::Settings},
        {K::Avatar, "ada@example.com", "", A::None},
        {K::IconButton, icon("user-plus"), invite, A::Invite},
        {K::Avatar, "bob@example.com", "", A::None},
        {K::Avatar, "cy@example.com", "", A::None},
    };
    std::vector<Expected> level0 = {
        {K::Logo, "", "", A::None},
        {K::Title, "Tarq Studio", "", A::None},
        {K::Location, "  app  " + icon("caret-right") + "  main.tq", "", A::None},
        {K::Gap, "", "", A::None},
        {K::Button, icon("check-circle") + "  Check", "", A::Check},
        {K::PrimaryButton, icon("play") + "  Preview", "", A::Preview},
        {K::Button, icon("rocket") + "  Publish", "", A::Publish},
        {K::IconButton, icon("list"), "Versions: see what's live, run or bring back old versions", A::Versions},
        {K::Button, icon("users") + "  Co-Op", "", A::Coop},
        {K::IconButton, icon("refresh"),
         "Save & refresh: write your edits to the Desktop folder and load changes made there", A::SaveRefresh},
        {K::Badge, "3 unsaved", "", A::None},
        {K::Spinner, "", "", A::None},
    };
    // Against level 0 the title and the file name are gone, and Check, Publish and Co-Op shrink to
    // icons. Their wording moves into the hover text, so a button without a label still explains
    // itself. Preview keeps its label.
    std::vector<Expected> level2 = {
        {K::Logo, "", "", A::None},
        {K::Location, "  app", "", A::None},
        {K::Gap, "", "", A::None},
        {K::IconButton, icon("check-circle"), "Check: find problems without running (Cmd+Shift+K)", A::Check},
        {K::PrimaryButton, icon("play") + "  Preview", "", A::Preview},
        {K::IconButton, icon("rocket"), "Publish: install it on this computer as a real app", A::Publish},
        {K::IconButton, icon("list"), "Versions: see what's live, run or bring back old versions", A::Versions},
        {K::IconButton, icon("users"), "Co-Op: work on a project together", A::Coop},
        {K::IconButton, icon("refresh"),
         "Save & refresh: write your edits to the Desktop folder and load changes made there", A::SaveRefresh},
        {K::Badge, "3 unsaved", "", A::None},
        {K::Spinner, "", "", A::None},
    };
    const std::vector<Expected> after = {
        {K::Button, icon("arrow-right") + "  Update to 0.5.0", "", A::Update},
        {K::Button, icon("star") + "  What's new", "", A::WhatsNew},
        {K::RowEnd, "", "", A::None},
    };
    // What differs between the two levels beyond the list itself: the badge's wording and the
    // width of the gap.
    struct Level {
        unsigned level;
        std::vector<Expected> items;
        Text badge;
        double gap;
    } levels[] = {{0, level0, icon("star") + " 3 advanced", 18}, {2, level2, icon("star") + " 3", 8}};
    for (auto& l : levels) {
        SCOPED_TRACE(l.level);
        // The order of the three appends is the order on screen: the shared tail, then the badge,
        // then the update buttons and the row's end. That makes 23 items at level 0 and 22 at
        // level 2.
        l.items.insert(l.items.end(), tail.begin(), tail.end());
        l.items.push_back({K::Badge, l.badge, "", A::None});
        l.items.insert(l.items.end(), after.begin(), after.end());
        const std::vector<TopBarItem> items = top_bar_items(l.level);
        // An assertion, since the loop indexes both lists by the same i and would read past the
        // shorter one.
        ASSERT_EQ(items.size(), l.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].kind, l.items[i].kind);
            EXPECT_EQ(items[i].text, l.items[i].text);
            EXPECT_EQ(items[i].hover, l.items[i].hover);
            EXPECT_EQ(items[i].action, l.items[i].action);
            if (items[i].kind == K::Gap) {
                EXPECT_EQ(items[i].points, l.gap);
            }
        }
    }
}

TEST_F(TopBar, ATrailingEmptyPresenceLineNeitherDrawsNorCountsAnAvatar) {
    make_shared("app");
    state_set("proj", "app");
    state_set("space.here:app", "bob@example.com\tmain.tq");
    // No device is stored in this test, so Bob's is the single avatar and this fit is the
    // yardstick for the two below.
    const double one = in_window(1440, [] { return top_bar_fit(0); });
    EXPECT_EQ(texts_of(top_bar_items(0), TopBarKind::Avatar), std::vector<Text>{"bob@example.com"});
    state_set("space.here:app", "bob@example.com\tmain.tq\n");
    // The fit and the item list are checked separately. A phantom avatar in the fit alone would
    // draw correctly but change the level too early.
    EXPECT_EQ(in_window(1440, [] { return top_bar_fit(0); }), one);
    EXPECT_EQ(texts_of(top_bar_items(0), TopBarKind::Avatar), std::vector<Text>{"bob@example.com"});
    state_set("space.here:app", "");
    const double spacing = in_window(1440, [] { return double(tarq::current_ui().spacing().x); });
    // One avatar costs 30 points plus the spacing beside it, so with a spacing of 8 the bar needs
    // 38 points less without Bob.
    EXPECT_EQ(in_window(1440, [] { return top_bar_fit(0); }), one - 30 - spacing);
}

// The relay lists the user among those online: the avatars and the status line's presence labels
// are the teammates'.
TEST_F(TopBar, PresenceShowsTeammatesNotTheUser) {
    tarq::keychain_set("device", R"({"id":"d","secret":"00","email":"ada@example.com"})");
    make_shared("app");
    state_set("proj", "app");
    state_set("space.here:app", "ada@example.com\tmain.tq\nbob@example.com\tlib/a.tq\n");
    // Ada comes first because her avatar is made from the stored device, not from her line in the
    // presence list.
    EXPECT_EQ(texts_of(top_bar_items(0), TopBarKind::Avatar), (std::vector<Text>{"ada@example.com", "bob@example.com"}));
    const std::vector<Text> labels = status_line().labels;
    EXPECT_EQ(std::count(labels.begin(), labels.end(), Text("·  bob is in lib/a.tq")), 1);
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](const Text& label) { return label.starts_with("·  ada"); }), 0);
    state_set("space.here:app", "");
}

// The developer menu's item is listed even with no role set, as the full bar test shows, so the
// fit is where its real width must appear. Exact differences are taken at level 1, where the role
// adds fixed widths.
TEST_F(TopBar, DeveloperControlsCountOnlyForDevelopers) {
    const double plain = in_window(1440, [] { return top_bar_fit(1); });
    // The value matters, not just that one is set: this one adds nothing, while "owner" widens the
    // bar.
    state_set("se.role", "Developer");
    EXPECT_EQ(in_window(1440, [] { return top_bar_fit(1); }), plain);
    state_set("se.role", "owner");
    EXPECT_EQ(in_window(1440, [] { return top_bar_fit(1); }), plain + 162);
    // With se.normal on, the owner's controls take 34 points instead of 162, so the bar gives back
    // 128.
    state_set("se.normal", "1");
    EXPECT_EQ(in_window(1440, [] { return top_bar_fit(1); }), plain + 34);
    // The same state at level 0, where the extra width depends on a text and can only be bounded
    // from below. se.normal stays on while the role is cleared, so the difference is down to the
    // role.
    const double viewing = in_window(1440, [] { return top_bar_fit(0); });
    state_set("se.role", "");
    EXPECT_GT(viewing, in_window(1440, [] { return top_bar_fit(0); }) + 26) << "the Developer view button";
}

// ---- clicks ----

TEST_F(TopBar, PageButtonsToggleTheirViewAndPublishNeedsAProject) {
    // Each case sets its own starting view, so none depends on the one before. The pairs show a
    // second click leading back to the editor, also when the page was opened from another page.
    struct Case {
        TopBarAction action;
        const char* view_before;
        const char* view_after;
    } cases[] = {
        {TopBarAction::Versions, "", "publish"},   {TopBarAction::Versions, "publish", "editor"},
        {TopBarAction::Coop, "editor", "coop"},    {TopBarAction::Coop, "coop", "editor"},
        {TopBarAction::Settings, "publish", "settings"}, {TopBarAction::Settings, "settings", "editor"},
        {TopBarAction::Preview, "settings", "editor"},
    };
    for (const auto& c : cases) {
        state_set("view", c.view_before);
        top_bar_act(c.action, true);
        EXPECT_EQ(state_get("view"), c.view_after);
    }
    state_set("view", "settings");
    // With false the view stays where it is, yet the missing project is still reported in the
    // output.
    top_bar_act(TopBarAction::Preview, false);
    EXPECT_EQ(state_get("view"), "settings") << "Preview waits for the phase";
    EXPECT_EQ(state_get("output"), "Pick a project on the left first.");
    // Emptied so that the checks below see only what Publish writes. Without a project Publish
    // answers with a toast and leaves the output alone.
    state_set("output", "");

    top_bar_act(TopBarAction::Publish, true);
    EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{"Pick a project on the left first"});
    EXPECT_EQ(state_get("output"), "");
    state_set("proj", "shop");
    // A publish is already being checked, so another click must change nothing. The empty output
    // shows that no second one was started.
    state_set("pub.phase", "checking");
    top_bar_act(TopBarAction::Publish, true);
    EXPECT_EQ(state_get("output"), "");
    state_set("pub.phase", "");
    state_set("pl.ok", "1"); // the publishing terms accepted: the check goes out
    top_bar_act(TopBarAction::Publish, true);
    EXPECT_EQ(state_get("output"), "Publishing shop — checking it with Tarq first…");
    EXPECT_EQ(state_get("pub.phase"), "checking");
    // The project's name is recorded at the click, so the publish keeps to "shop" even if another
    // project is opened meanwhile.
    EXPECT_EQ(state_get("pub.proj"), "shop");
    state_set("pub.phase", "");
    state_set("pl.ok", "");
}

TEST_F(TopBar, InviteWhatsNewAndThePopOut) {
    // Text left from an earlier dialog must be emptied, or the invite would open with it filled
    // in.
    state_set("dialog.text", "old");
    top_bar_act(TopBarAction::Invite, true);
    EXPECT_EQ(state_get("dialog"), "invite");
    EXPECT_EQ(state_get("dialog.text"), "");
    top_bar_act(TopBarAction::WhatsNew, true);
    EXPECT_EQ(state_get("notice.open"), "1");
    top_bar_act(TopBarAction::PopOut, true);
    EXPECT_EQ(state_get("ai.popped"), "1");
    // Popping out also switches the preview's mode, so one click changes two keys.
    EXPECT_EQ(state_get("preview.mode"), "Test copy");
}

TEST_F(TopBar, DrawsEveryItemInAFrame) {
    make_shared("app");
    state_set("proj", "app");
    state_set("space.here:app", "bob@example.com\tmain.tq\n");
    state_set("phase", "checking");
    state_set("adv.total", "3");
    state_set("update", "0.5.0");
    state_set("notice.ver", "0.9.3");
    state_set("set.loaded", "1");
    state_set("set:autosave", "off");
    // Two widths above 860 and two below it; 300 is far under the range of the sweep test. No
    // positions are checked here, only that a frame with these items runs through.
    for (double width : {1440.0, 900.0, 700.0, 300.0}) {
        SCOPED_TRACE(width);
        // The answer starts as false, so this also fails if the frame never reached the lambda.
        EXPECT_TRUE(in_window(width, [] {
            top_bar_draw();
            return true;
        }));
    }
}

} // namespace
