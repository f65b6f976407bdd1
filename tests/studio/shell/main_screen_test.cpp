// The main screen: its repaint interval, autosave's reload time, the preview restart request, the
// shortcuts, which centre view and right panel show, and the status line's labels.
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "tests/support/window/headless.h"
#include "tests/support/window/screen.h"
#include "tests/support/workspace.h"

#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/input.h"
#include "runtime/window/registry.h"
#include "runtime/window/shell.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

using namespace studio;
using namespace tarq::testing;
using tarq::icon;
using tarq::InputEvent;
using tarq::state_get;
using tarq::state_set;
using tarq::Text;

namespace {

// Every key the main screen reads or writes here, so that no test sees another's.
constexpr const char* kMainKeys[] = {
    "phase", "preview.live", "ai.popped", "files.next", "preview.restart", "spl.local", "spl.local.t",
    "core.status", "tarq.version", "sync.state", "ac.status:shop", "space.members:shop", "sp.waiting:shop",
    "space.here:shop", "isp:shop", "isp:shop:t", "isp:solo", "isp:solo:t", "ac.status:solo",
    "space.members:solo", "sp.waiting:solo", "space.here:solo",
};

// The main screen's steps ask nothing of the Core, so there is no local Core here: a fresh HOME
// without a workspace root, and the keys cleared.
class MainScreen : public ::testing::Test {
protected:
    // State and toasts outlast a test, so both are cleared before it starts. The second list holds
    // the keys that kMainKeys leaves out; "view" and "proj", for example, decide which panels and
    // labels appear.
    void SetUp() override {
        tarq::app_icon(tarq::builtin_window_icon());
        for (const char* key : kMainKeys)
            state_set(key, "");
        for (const char* key : {"view", "proj", "file", "set.loaded", "set:autosave"})
            state_set(key, "");
        tarq::toasts_clear();
    }
    // Releases the clock as well, since the autosave test pins it and the repaint test counts from
    // the current time.
    void TearDown() override {
        tarq::toasts_clear();
        studio_now_set(std::nullopt);
    }
    const TempWorkspace& workspace() const { return m_workspace; }
    // A project whose space record makes it shared.
    void make_shared(const std::string& project) const {
        // The record under .tarq is what tells a shared project from a plain one: "shop" gets it
        // through this method, while "solo" is written without it.
        workspace().write(project + "/.tarq/space.txt", "space-" + project);
        workspace().write(project + "/main.tq", "fn main():\n    print(\"hi\")\n");
    }

private:
    TempWorkspace m_workspace{false};
};

// Sets ctrl and command together, so a shortcut that looks at either of them sees it held.
tarq::Modifiers ctrl(bool shift = false) {
    tarq::Modifiers held;
    held.ctrl = held.command = true;
    held.shift = shift;
    return held;
}

// Press and release arrive in the same frame, so no key stays down for the next one.
std::vector<InputEvent> press(ImGuiKey key, tarq::Modifiers held) {
    return {InputEvent::key_event(key, true, held), InputEvent::key_event(key, false, held)};
}

// ---- background steps ----

TEST_F(MainScreen, RepaintIntervalFollowsPhasePreviewAndSharedProjects) {
    // The interval is 5 seconds when idle, 2 with a shared project, and 1 while a phase runs or
    // while Auto-preview and the pop-out are both on. The shortest one wins, as with a phase in a
    // shared project. A sync cycle that is close cuts it further, to the time left plus 0.05: half
    // a second gives 0.55, and an overdue cycle counts as no time left and gives 0.05.
    struct Case {
        const char* what;
        bool shared;
        const char* phase;
        const char* live;
        const char* popped;
        double seconds;
        // The default lies far beyond the longest interval, so the sync cycle plays no part unless
        // a case says so.
        double next_cycle_in = 100;
    } cases[] = {
        {"idle, nothing shared", false, "", "", "", 5},
        {"one shared project", true, "", "", "", 2},
        {"a phase", false, "checking", "", "", 1},
        {"a phase and a shared project", true, "running", "", "", 1},
        {"Auto-preview without the pop-out", false, "", "1", "", 5},
        {"Auto-preview with the pop-out", true, "", "1", "1", 1},
        {"the pop-out without Auto-preview", false, "", "", "1", 5},
        {"a sync cycle due in half a second", true, "", "", "", 0.55, 0.5},
        {"a sync cycle overdue", true, "", "", "", 0.05, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The workspace is kept from case to case, so an unshared case has to remove the project
        // that an earlier one made.
        if (c.shared)
            make_shared("shop");
        else
            std::filesystem::remove_all(workspace().root());
        // The projects on disk have just changed, so what these keys hold from the previous case
        // must not carry over.
        state_set("spl.local.t", "");
        state_set("isp:shop:t", "");
        state_set("phase", c.phase);
        state_set("preview.live", c.live);
        state_set("ai.popped", c.popped);
        // "sync.next" holds a point in time, not a delay. The clock runs on between this line and
        // the check, which is why the result is compared with a tolerance of 0.02.
        state_set("sync.next", tarq::float_to_text(studio_now() + c.next_cycle_in, 3));
        EXPECT_NEAR(repaint_interval(), c.seconds, 0.02);
    }
}

// Nothing is shared and no phase runs, so the expected interval is the idle 5 seconds. The clock
// read before and after the frame brackets the moment of the request, so no exact time has to be
// known.
TEST_F(MainScreen, AsksTheWindowForTheIntervalBeforeAnyStepRuns) {
    HeadlessWindow window;
    const double before = tarq::shell_clock();
    run_ui_frame(window, main_screen_draw);
    ASSERT_TRUE(window.schedule().deadline());
    EXPECT_GE(*window.schedule().deadline(), before + 5.0);
    EXPECT_LE(*window.schedule().deadline(), tarq::shell_clock() + 5.0);
}

TEST_F(MainScreen, AutosaveKeepsFilesNextOnlyWhileOn) {
    struct Case {
        const char* what;
        const char* autosave;
        const char* files_next;
        const char* after;
    } cases[] = {
        // Off: the key is neither read (a text that is no number would fail) nor written.
        {"off, empty", "off", "", ""},
        {"off, unreadable", "off", "x", "x"},
        {"on, empty: due at once", "", "", "1700000001.5"},
        {"on, due", "on", "1700000000.4", "1700000001.5"},
        {"on, not due yet", "", "1700000000.5", "1700000000.5"},
        {"on, in the future", "", "1700000009", "1700000009"},
    };
    studio_now_set(1700000000.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state_set("set.loaded", "1");
        state_set("set:autosave", c.autosave);
        state_set("files.next", c.files_next);
        autosave_step();
        EXPECT_EQ(state_get("files.next"), c.after);
    }
}

// Both readers take an empty text as 0 and part ways on text that is no number: time_or_zero gives
// 0 and time_strict throws. Infinity is accepted just as "inf", in any case and with blanks around
// it. "-inf", "infinity", "nan" and the overflowing "1e400" read as 0.
TEST_F(MainScreen, TimeReadingsStrictAndNumberOrZero) {
    struct Case {
        const char* text;
        double or_zero;
    } cases[] = {
        {"", 0},     {"12.5", 12.5}, {" 12.5 ", 12.5}, {"x", 0},    {"inf", INFINITY}, {"INF", INFINITY},
        {" Inf ", INFINITY}, {"-inf", 0}, {"infinity", 0}, {"nan", 0}, {"1e400", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(time_or_zero(c.text), c.or_zero);
    }
    EXPECT_EQ(time_strict(""), 0);
    EXPECT_EQ(time_strict("1700000001.5"), 1700000001.5);
    EXPECT_THROW(time_strict("soon"), tarq::Failure);
}

// The request has to survive frames in which a phase is still running, or a preview that is being
// stopped would lose its restart. The first frame with an empty phase takes it and empties the
// key.
TEST_F(MainScreen, PreviewRestartWaitsWhileAPhaseRuns) {
    HeadlessWindow window;
    state_set("preview.restart", "1");
    state_set("phase", "running");
    run_ui_frame(window, main_screen_draw);
    EXPECT_EQ(state_get("preview.restart"), "1");

    state_set("phase", "");
    run_ui_frame(window, main_screen_draw);
    EXPECT_EQ(state_get("preview.restart"), "");
    // The frame above has already used up the request, so calling the step directly finds nothing
    // to do.
    EXPECT_FALSE(preview_restart_step("")) << "a request is taken once";
}

// ---- shortcuts ----

TEST_F(MainScreen, CtrlSSavesAndSaysSoWhateverThePhase) {
    const Text saved = icon("check") + "  Saved to the Desktop folder";
    // Saving must not depend on the phase, so a running program and a running check are tried as
    // well as the idle state.
    for (const char* phase : {"", "running", "checking"}) {
        SCOPED_TRACE(phase);
        tarq::toasts_clear();
        state_set("phase", phase);
        // A new screen for each phase starts with no key held and no window state from the round
        // before.
        Screen screen(main_screen_draw);
        screen.frame(press(ImGuiKey_S, ctrl()));
        // Comparing the whole list also rules out a second toast for a single press.
        EXPECT_EQ(tarq::toast_texts(), std::vector<std::string>{saved});
    }
}

// A shortcut that is handled takes its key press out of the frame's events. Looking at what is
// left after drawing therefore shows which of the two was handled: R is gone and Enter is still
// there.
TEST_F(MainScreen, CtrlRAndCtrlEnterInOneFrameTakeOnlyCtrlR) {
    std::vector<InputEvent> left;
    int frames = 0;
    Screen screen([&] {
        main_screen_draw();
        if (frames++ == 0) // the frame of the presses, not the ones that follow
            left = tarq::ShellFrame::current()->input().events;
    });
    screen.frame({InputEvent::key_event(ImGuiKey_R, true, ctrl()), InputEvent::key_event(ImGuiKey_Enter, true, ctrl())});
    auto pressed = [&](ImGuiKey key) {
        return std::any_of(left.begin(), left.end(), [&](const InputEvent& e) {
            return e.kind == tarq::InputKind::Key && e.key == key && e.pressed;
        });
    };
    EXPECT_FALSE(pressed(ImGuiKey_R));
    EXPECT_TRUE(pressed(ImGuiKey_Enter));
}

TEST_F(MainScreen, CtrlShiftKIsTakenAlsoWhileACheckRuns) {
    for (const char* phase : {"", "checking"}) {
        SCOPED_TRACE(phase);
        state_set("phase", phase);
        // A starting value that can't pass for the expected 0, so the check fails if the callback
        // never stored a count.
        std::size_t left = 99;
        int frames = 0;
        Screen screen([&] {
            main_screen_draw();
            if (frames++ == 0)
                left = tarq::ShellFrame::current()->input().events.size();
        });
        screen.frame({InputEvent::key_event(ImGuiKey_K, true, ctrl(true))});
        // Nothing is left of the single event, so the shortcut was taken even while the phase is
        // "checking". The phase itself must stay as it was.
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(state_get("phase"), phase);
    }
}

// ---- layout ----

TEST(CentreView, OnlyExactNamesPickAPage) {
    // The names are compared exactly, and whatever matches none of them shows the editor:
    // "Settings", "settings " and "co-op" do so just like the empty text.
    struct Case {
        const char* view;
        CentreView shown;
    } cases[] = {
        {"settings", CentreView::Settings}, {"license", CentreView::License},
        {"publish", CentreView::Publish},   {"plicense", CentreView::PublishLicense},
        {"coop", CentreView::Coop},         {"editor", CentreView::Editor},
        {"", CentreView::Editor},           {"Settings", CentreView::Editor},
        {"settings ", CentreView::Editor},  {"co-op", CentreView::Editor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.view + "\"");
        EXPECT_EQ(centre_view_named(c.view), c.shown);
    }
}

// The limit is 860, with 860 itself wide enough and 859.5 not. A width of 0 counts as wide enough
// too. The view must be empty or "editor": an unknown name such as "Settings" shows the editor in
// the centre, but no right panel beside it.
TEST(RightPanel, ShowsBesideTheEditorViewInAWideEnoughWindow) {
    struct Case {
        const char* view;
        double width;
        bool shown;
    } cases[] = {
        {"", 859, false},         {"", 860, true},          {"", 0, true},          {"editor", 1440, true},
        {"editor", 859.5, false}, {"settings", 1440, false}, {"settings", 0, false}, {"Settings", 1440, false},
        {"settings ", 1440, false}, {"coop", 1440, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.view + "\" at " + std::to_string(c.width));
        EXPECT_EQ(right_panel_shown(c.view, c.width), c.shown);
    }
}

TEST_F(MainScreen, PanelsRegisterTheirAreasAndThePopOutClosesItsFlag) {
    ScriptedRegistries registries;
    HeadlessWindow window;
    // Draws one frame, then rolls the registry so that the areas of this frame become the previous
    // ones, which is where they can be read. Without the roll the map would describe an earlier
    // frame.
    auto areas = [&] {
        run_ui_frame(window, main_screen_draw);
        tarq::label_registry_roll();
        std::map<std::string, tarq::Rect> found;
        for (const auto& area : tarq::areas_previous())
            found[area.name] = area.rect;
        return found;
    };

    auto shown = areas();
    // Must come before the sizes are read: indexing the map with a missing name would quietly add
    // an empty rectangle.
    ASSERT_TRUE(shown.count("top") && shown.count("status") && shown.count("explorer"));
    EXPECT_EQ(shown["top"].max_y - shown["top"].min_y, 46);
    EXPECT_EQ(shown["status"].max_y - shown["status"].min_y, 26);
    EXPECT_EQ(shown["explorer"].max_x - shown["explorer"].min_x, 250);
    EXPECT_TRUE(shown.count("assistant"));
    EXPECT_TRUE(shown.count("output"));

    state_set("view", "settings");
    // The settings page takes the right panel away, and the assistant and the output go with it.
    shown = areas();
    EXPECT_FALSE(shown.count("assistant"));
    EXPECT_FALSE(shown.count("output"));
    state_set("view", "");

    // The project's name is added to the title just when a project is open.
    EXPECT_EQ(popout_title(), "Tarq Studio · Claude");
    state_set("proj", "shop");
    EXPECT_EQ(popout_title(), "Tarq Studio · Claude · shop");
}

TEST_F(MainScreen, ClosingThePopOutPutsTheAssistantBack) {
    state_set("ai.popped", "1");
    Screen screen(main_screen_draw);
    screen.frame();
    ImGuiWindow* popout = nullptr;
    // The loop picks the pop-out's own window by a part of its name. It has to be active, so one
    // that is known but not drawn in this frame doesn't count.
    for (ImGuiWindow* window : screen.context().Windows)
        // The card's panels inside are child windows whose names hold the pop-out's too.
        if (std::string_view(window->Name).find("tarq-pop-w") != std::string_view::npos && window->Active &&
            !(window->Flags & ImGuiWindowFlags_ChildWindow))
            popout = window;
    // Stops the test here if no window was found, because the lines below read through the
    // pointer.
    ASSERT_NE(popout, nullptr);
    EXPECT_GE(popout->Size.x, 820);
    EXPECT_GE(popout->Size.y, 620);
    const ImRect bar = popout->TitleBarRect();
    const ImGuiStyle& style = screen.context().Style;
    const float font = screen.context().FontSize;
    // Aims at the middle of the close button, a square of the font's size at the right end of the
    // title bar. With a padding of 4 and a font size of 16, the click lands 12 pixels in from the
    // right edge and 12 down from the top.
    screen.click(ImVec2(bar.Max.x - style.FramePadding.x - font / 2, bar.Min.y + style.FramePadding.y + font / 2));
    EXPECT_EQ(state_get("ai.popped"), "");
}

// ---- status line ----

TEST_F(MainScreen, StatusLineLabels) {
    // "shop" is shared and "solo" is not, so the same sync keys can be shown to give Co-Op labels
    // for one and none for the other.
    make_shared("shop");
    workspace().write("solo/main.tq", "");
    const Text dot = "·  ";
    // The Core label has three forms: 200 is connected, 0 is offline, and an empty status or 403
    // shows the plain name. The member count includes the user, so 3 members read as 2 others,
    // while 1 or an unknown count gives 0. A waiting count is shown as stored, which explains the
    // second blank for " 1"; "0" and "x" show no label.
    struct Case {
        const char* what;
        std::map<std::string, std::string> state;
        // The labels are compared as a whole list, so their order counts and an unexpected extra
        // one fails the case.
        std::vector<Text> labels;
        // The file part compares the "buf:" text with the "saved:" text of the open file. "edited"
        // against "old" is unsaved; in the "solo" case both are empty, hence equal and saved. With
        // no open file this part is empty.
        Text file;
    } cases[] = {
        {"the example: shared, three members, one waiting, a teammate in main.tq, unsaved",
         {{"proj", "shop"}, {"tarq.version", "1.4"}, {"core.status", "200"}, {"ac.status:shop", "ok"},
          {"sync.state", "live"}, {"space.members:shop", "3"}, {"sp.waiting:shop", "1"},
          {"space.here:shop", "bo@example.com\tmain.tq\n"}, {"file", "shop/main.tq"},
          {"buf:shop/main.tq", "edited"}, {"saved:shop/main.tq", "old"}},
         {"Tarq 1.4", dot + icon("cloud") + " Core connected", dot + icon("check-circle") + " no problems",
          dot + icon("users") + " live with 2 other", dot + icon("clock") + " 1 waiting for a teammate",
          dot + "bo is in main.tq"},
         dot + "● unsaved  ·  main.tq"},
        {"before any answer", {}, {"Tarq ", dot + icon("cloud") + " Core"}, ""},
        {"403 is neither connected nor offline", {{"core.status", "403"}},
         {"Tarq ", dot + icon("cloud") + " Core"}, ""},
        {"no answer", {{"core.status", "0"}, {"proj", "solo"}, {"ac.status:solo", "problems"}},
         {"Tarq ", dot + icon("warning") + " Core offline",
          dot + icon("warning") + " problems — press Check to see them"},
         ""},
        {"an unshared project shows no Co-Op labels whatever the sync keys hold",
         {{"proj", "solo"}, {"ac.status:solo", "offline"}, {"sync.state", "live"}, {"space.members:solo", "4"},
          {"sp.waiting:solo", "2"}, {"space.here:solo", "bo@example.com\t\n"}, {"file", "solo/main.tq"}},
         {"Tarq ", dot + icon("cloud") + " Core"},
         dot + "saved  ·  main.tq"},
        {"one member", {{"proj", "shop"}, {"sync.state", "live"}, {"space.members:shop", "1"}},
         {"Tarq ", dot + icon("cloud") + " Core", dot + icon("users") + " live with 0 other"}, ""},
        {"members not known yet", {{"proj", "shop"}, {"sync.state", "live"}},
         {"Tarq ", dot + icon("cloud") + " Core", dot + icon("users") + " live with 0 other"}, ""},
        {"offline, a count stored with a blank, present without a file and without a tab",
         {{"proj", "shop"}, {"sync.state", "offline"}, {"sp.waiting:shop", " 1"},
          {"space.here:shop", "bo@example.com\t\n\ncarol\n"}},
         {"Tarq ", dot + icon("cloud") + " Core", dot + icon("users") + " connecting…",
          dot + icon("clock") + "  1 waiting for a teammate", dot + "bo is here", dot + "carol is here"},
         ""},
        {"no waiting count for 0 or a text", {{"proj", "shop"}, {"sp.waiting:shop", "0"}},
         {"Tarq ", dot + icon("cloud") + " Core", dot + icon("users") + " connecting…"}, ""},
        {"", {{"proj", "shop"}, {"sp.waiting:shop", "x"}},
         {"Tarq ", dot + icon("cloud") + " Core", dot + icon("users") + " connecting…"}, ""},
    };
    // Keys the cases use that kMainKeys doesn't hold. A case that sets a new key needs it in one
    // of the two lists, or the value reaches the cases after it.
    const std::vector<std::string> keys = {"proj", "file", "buf:shop/main.tq", "saved:shop/main.tq",
                                           "buf:solo/main.tq", "saved:solo/main.tq"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* key : kMainKeys)
            state_set(key, "");
        for (const auto& key : keys)
            state_set(key, "");
        for (const auto& [key, value] : c.state)
            state_set(key, value);
        // The labels are built straight from the state and the projects on disk, with no window or
        // frame needed.
        const StatusLine line = status_line();
        EXPECT_EQ(line.labels, c.labels);
        EXPECT_EQ(line.file, c.file);
    }
}

} // namespace
