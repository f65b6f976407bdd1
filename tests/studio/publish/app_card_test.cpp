// The installed-app card in headless frames over a throwaway workspace: what counts as installed,
// the status lines and buttons, the building state, the menu, Install, Open and Uninstall.
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/recording_opener.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tarq;
using namespace studio;
using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

constexpr double kNow = 1700000000;

// Each test draws the card for a project in its own workspace, changes files or state, and draws
// again. The state keys and the toasts belong to the process, so they are cleared around each
// test.
class AppCard : public ::testing::Test {
protected:
    void SetUp() override {
        forget();
        studio_now_set(kNow);
        toasts_clear();
        m_window = std::make_unique<HeadlessWindow>();
    }
    void TearDown() override {
        forget();
        studio_now_set(std::nullopt);
    }
    static void forget() {
        for (const char* key : {"proj", "selected", "view", "output", "app.phase", "app.proj", "app.v", "app.queued",
                                "app.win", "pub.phase", "myapps", "myapps:t", "lv:p", "lv:p:t", "chg:p", "chg:p:t",
                                "lv:q", "lv:q:t", "chg:q", "chg:q:t"})
            state_set(key, "");
    }
    // `name` published as v3 with main.tq "a", the draft the same.
    void publish(const std::string& name) const {
        // Draft and v3 hold the same text, so the card counts no changes until a test writes
        // something else into the project.
        ws.write(name + "/main.tq", "a");
        ws.write(name + "/.tarq/versions/v3/main.tq", "a");
        ws.write(name + "/.tarq/live.json", R"({"version":3,"history":[{"v":"3","note":"","when":"1"}]})");
    }
    // The program placing would have made, and the record naming it.
    std::string install(const std::string& name, const std::string& script = "#!/bin/sh\n") const {
        const std::string program = ws.write(name + "/Desktop app/" + name, script);
        // Open starts this file as a program, so it needs the right to execute.
        fs::permissions(program, fs::perms::owner_all);
        ws.write(name + "/.tarq/app.txt", program + "\n");
        return program;
    }
    // With the clock fixed at kNow, what the card remembers about a project never grows old. After
    // changing files, a test calls this before show() so that they are looked at again.
    void fresh() const {
        for (const char* key : {"lv:p:t", "chg:p:t", "lv:q:t", "chg:q:t"})
            state_set(key, "");
    }
    void show(const std::string& project = "p") {
        // The project name is captured by copy because the body outlives this call: tap() and
        // choose() draw the same card again through m_body.
        m_body = [project] { app_card_draw(project); };
        run_ui_frame_registered(*m_window, m_body);
        run_ui_frame_registered(*m_window, m_body);
    }
    static bool shown(std::string_view label) { return label_find(label, 1, "").has_value(); }
    bool tap(std::string_view label) { return tap_label(*m_window, m_body, label); }
    // Opens the card's menu and picks the item.
    bool choose(std::string_view item, const std::string& project = "p") {
        show(project);
        if (!tap(icon("dots")))
            return false;
        // The tap only opens the menu. Its items can be found and tapped once a frame has drawn
        // them.
        run_ui_frame_registered(*m_window, m_body);
        return tap(item);
    }
    TempWorkspace ws;

private:
    // Declared before the window, so it is made first and destroyed after it.
    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
    std::function<void()> m_body;
};

TEST_F(AppCard, OnlyAProgramPlacedInTheProjectsOwnFolderCountsAsInstalled) {
    publish("p");
    publish("q");
    const std::string q_program = install("q");
    fs::create_directories(ws.at("elsewhere"));
    // A real file under the program's name, so that when the folder becomes a link to "elsewhere"
    // the path leads to an existing program and the link alone rules it out.
    ws.write("elsewhere/p", "#!/bin/sh\n");
    // The cases run in order on one project and build on what earlier ones left. The link can be
    // created only because the program was deleted before, and the last two cases keep the record
    // that the link case wrote.
    struct Case {
        const char* name;
        std::function<void()> record;
        bool installed;
    } cases[] = {
        {"placed", [&] { install("p"); }, true},
        {"placed, the record padded", [&] { ws.write("p/.tarq/app.txt", "  " + ws.at("p/Desktop app/p") + " \n\n"); }, true},
        {"no record", [&] { fs::remove(ws.at("p/.tarq/app.txt")); }, false},
        {"a blank record", [&] { ws.write("p/.tarq/app.txt", " \n\t\n"); }, false},
        {"the program deleted", [&] { fs::remove(ws.at("p/Desktop app/p")); }, false},
        {"a system program", [&] { ws.write("p/.tarq/app.txt", "/usr/bin/sh\n"); }, false},
        {"another project's program", [&] { ws.write("p/.tarq/app.txt", q_program + "\n"); }, false},
        {"a way out of the folder",
         [&] { ws.write("p/.tarq/app.txt", ws.at("p/Desktop app/../../q/Desktop app/q") + "\n"); }, false},
        {"the folder itself", [&] { ws.write("p/.tarq/app.txt", ws.at("p/Desktop app") + "/\n"); }, false},
        {"a program that is a link",
         [&] {
             fs::create_directories(ws.at("p/Desktop app"));
             fs::create_symlink("/usr/bin/sh", ws.at("p/Desktop app/p"));
             ws.write("p/.tarq/app.txt", ws.at("p/Desktop app/p") + "\n");
         },
         false},
        {"the folder a link",
         [&] {
             // remove_all() deletes the link inside the folder, not the system program it points
             // to.
             fs::remove_all(ws.at("p/Desktop app"));
             fs::create_directory_symlink(ws.at("elsewhere"), ws.at("p/Desktop app"));
         },
         false},
        {"a folder named as the program",
         [&] {
             // "Desktop app" is a link at this point, so this removes the link and leaves the
             // folder "elsewhere" alone.
             fs::remove(ws.at("p/Desktop app"));
             fs::create_directories(ws.at("p/Desktop app/p"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.record();
        fresh();
        show();
        EXPECT_EQ(shown("  Install"), !c.installed);
        EXPECT_EQ(shown("  Open"), c.installed);
        const AppCardState card = app_card_state("p");
        // The state gives the bare path even when the record is padded with spaces and blank
        // lines.
        EXPECT_EQ(card.installed, c.installed ? ws.at("p/Desktop app/p") : "");
        EXPECT_EQ(card.status, c.installed ? icon("check-circle") + "  v3  ·  up to date"
                                           : icon("warning") + "  v3  ·  not installed on this computer");
    }

    // A ".tarq" reached through a link never counts, and Uninstall says so.
    fs::remove_all(ws.at("p"));
    publish("elsewhere/real");
    install("elsewhere/real");
    fs::create_directory_symlink(ws.at("elsewhere/real"), ws.at("p"));
    // This writes through the link, into elsewhere/real/.tarq. The record names a program that
    // exists, so only the linked folder can be the reason for not counting it.
    ws.write("p/.tarq/app.txt", ws.at("p/Desktop app/real") + "\n");
    fresh();
    show();
    EXPECT_TRUE(shown("  Install"));
    ASSERT_TRUE(choose("  Uninstall app"));
    // Uninstall must leave the record behind the link in place, as deleting it would change a
    // folder outside the project.
    EXPECT_TRUE(fs::exists(ws.at("elsewhere/real/.tarq/app.txt")));
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_EQ(toast_texts().back(), "This app isn't installed on this computer");
}

TEST_F(AppCard, TheStatusCountsChangesAndUpdateWaitsForAPublish) {
    publish("p");
    install("p");
    // The drafts add up: the changed main.tq stays when two.tq is added, which makes 2, and the
    // last case changes nothing more. While a publish is going on, the count is still shown but
    // Update is withheld.
    struct Case {
        const char* name;
        std::function<void()> draft;
        std::string pub_phase;
        std::string status;
        bool update;
    } cases[] = {
        {"up to date", [] {}, "", icon("check-circle") + "  v3  ·  up to date", false},
        {"one change", [&] { ws.write("p/main.tq", "b"); }, "", icon("pencil") + "  v3  ·  1 change not published", true},
        {"two changes", [&] { ws.write("p/two.tq", "2"); }, "", icon("pencil") + "  v3  ·  2 changes not published", true},
        {"two changes while publishing", [] {}, "checking", icon("pencil") + "  v3  ·  2 changes not published", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.draft();
        fresh();
        state_set("pub.phase", c.pub_phase);
        show();
        EXPECT_EQ(app_card_state("p").status, c.status);
        EXPECT_TRUE(shown("  Open"));
        EXPECT_EQ(shown("  Update"), c.update);
    }
    // Not installed: Install, and no Update however many changes.
    state_set("pub.phase", "");
    // Removing the record is enough to count as not installed; the program file itself is still in
    // its folder.
    fs::remove(ws.at("p/.tarq/app.txt"));
    fresh();
    show();
    EXPECT_TRUE(shown("  Install"));
    EXPECT_FALSE(shown("  Update"));
}

TEST_F(AppCard, BuildingShowsOnlyTheNameRowAndTheVersionBeingBuilt) {
    publish("p");
    install("p");
    state_set("app.phase", "compiling");
    state_set("app.proj", "p");
    state_set("app.v", "4");
    // The draft now differs from v3, so without the build the card would offer Update. That gives
    // its absence below a meaning.
    ws.write("p/main.tq", "b");
    show();
    EXPECT_EQ(app_card_state("p").building, "Installing v4…");
    EXPECT_EQ(app_card_state("p").status, "");
    EXPECT_TRUE(shown(icon("cube") + "  p"));
    for (const char* absent : {"  Open", "  Install", "  Update"})
        EXPECT_FALSE(shown(absent)) << absent;

    // The same build now belongs to q, so p's card must show its usual status and buttons again
    // although "app.phase" is still set.
    state_set("app.proj", "q");
    show();
    EXPECT_EQ(app_card_state("p").building, "");
    EXPECT_TRUE(shown("  Open"));
    EXPECT_TRUE(shown("  Update"));
    EXPECT_EQ(app_card_state("p").status, icon("pencil") + "  v3  ·  1 change not published");
}

TEST_F(AppCard, TheMenuMakesTheProjectCurrentFirst) {
    publish("p");
    publish("q");
    const std::string program = install("q");
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    // Another project is current on purpose: the menu is opened on q's card, so q has to become
    // current before the chosen item acts.
    state_set("proj", "p");
    ASSERT_TRUE(choose("  Versions", "q"));
    EXPECT_EQ(state_get("proj"), "q");
    EXPECT_EQ(state_get("selected"), "q");
    EXPECT_EQ(state_get("view"), "publish");

    state_set("proj", "p");
    // Versions left the view at "publish". Another value here shows that opening the folder
    // changes the project but not the view.
    state_set("view", "editor");
    ASSERT_TRUE(choose("  Show in folder", "q"));
    EXPECT_EQ(state_get("proj"), "q");
    EXPECT_EQ(state_get("view"), "editor");
    EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{ws.at("q/Desktop app")});
}

TEST_F(AppCard, UninstallDropsOnlyTheRecord) {
    publish("p");
    const std::string program = install("p");
    // Any value will do: a successful uninstall must empty this key, while one that finds nothing
    // to remove must leave it alone, as the second half checks.
    state_set("myapps:t", "1");
    ASSERT_TRUE(choose("  Uninstall app"));
    EXPECT_FALSE(fs::exists(ws.at("p/.tarq/app.txt")));
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(ws.at("p/.tarq/versions/v3/main.tq")));
    EXPECT_EQ(state_get("myapps:t"), "");
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_EQ(toast_texts().back(), icon("trash") + "  Uninstalled p — the project and its versions are still here; "
                                                   "Install puts it back");
    show();
    EXPECT_TRUE(shown("  Install"));

    toasts_clear();
    state_set("myapps:t", "1");
    ASSERT_TRUE(choose("  Uninstall app"));
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_EQ(toast_texts().back(), "This app isn't installed on this computer");
    EXPECT_EQ(state_get("myapps:t"), "1");
}

TEST_F(AppCard, AnUninstallThatCannotDeleteTheRecordSaysSo) {
    // Deleting a file needs write permission on its folder, which the test takes away below. Root
    // isn't held back by that, so the failure couldn't be produced.
    if (geteuid() == 0)
        GTEST_SKIP() << "root deletes from a read-only folder";
    publish("p");
    install("p");
    fs::permissions(ws.at("p/.tarq"), fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(choose("  Uninstall app"));
    // The rights are given back before the checks, so that the folder can be used and cleaned up
    // normally again.
    fs::permissions(ws.at("p/.tarq"), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(ws.at("p/.tarq/app.txt")));
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_TRUE(toast_texts().back().starts_with(icon("warning") + "  Couldn't uninstall p: ")) << toast_texts().back();
}

TEST_F(AppCard, InstallBuildsTheLiveVersionAndOpenStartsTheProgram) {
    LocalCore& core = process_local_core();
    keychain_reset_for_tests();
    keychain_set("device", core.device_record("ada@example.com"));
    publish("p");
    show();
    ASSERT_TRUE(tap("  Install"));
    EXPECT_EQ(state_get("output"), "Installing p v3 on this computer…");
    EXPECT_EQ(state_get("app.phase"), "compiling");
    EXPECT_EQ(state_get("app.proj"), "p");
    EXPECT_EQ(state_get("app.v"), "3");
    // Waits at most 4000 times 5 ms, about 20 seconds, for the build job to finish. No step is run
    // here that would place its result.
    for (int tries = 0; tries < 4000 && !job_done("appbuild"); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Ends the building state by hand, since the card shows no Open button while it lasts.
    // install() then puts a small script where the built program would be.
    state_set("app.phase", "");

    const std::string marker = ws.at("started");
    install("p", "#!/bin/sh\ntouch '" + marker + "'\n");
    fresh();
    show();
    ASSERT_TRUE(tap("  Open"));
    // The program runs on its own after the tap, so its marker file may appear later; this waits
    // up to about 10 seconds for it.
    for (int tries = 0; tries < 2000 && !fs::exists(marker); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(marker));
}

} // namespace
