// Publishing in-process against a real local Core: the snapshot checked and published, the record,
// numbering and the nine kept versions, every kind of answer, and refusals that write nothing.
#include "studio/publish/publish.h"

#include "studio/account/account.h"
#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/studio_session.h"
#include "tests/support/workspace.h"

#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::ChildResult;
using tarq::testing::LocalCore;
using tarq::testing::names_in;
using tarq::testing::read_file;
using tarq::testing::ScopedEnv;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Also the reference text for snapshots: a version's main.tq is compared with it byte for byte.
constexpr const char* kGood = "fn main():\n    print(\"hi\")\n";
// The same program without its closing parenthesis, so that the real Core itself finds a problem.
constexpr const char* kBroken = "fn main():\n    print(\"hi\"\n";
// The fraction is there on purpose: record times and file names must show whole seconds,
// 1700000000.
constexpr double kNow = 1700000000.4;

// Steps publishing and the desktop app until both are idle; false when they never were.
bool settle() {
    // The steady clock keeps the limit independent of the Studio time that the fixture pins.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        publish_step();
        desktop_app_step();
        // app.queued counts too, so a desktop app build still waiting for its turn isn't taken for
        // idleness. If nothing was started, the first round already returns true, which the
        // refusal tests rely on.
        if (state_get("pub.phase").empty() && state_get("app.phase").empty() && state_get("app.queued").empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Gives each test a fresh workspace holding a project hello with a valid main.tq, blank state and
// a pinned time. Tests start a publish, let settle() drive it to its end, then read the record,
// the version folders, the output and the toasts.
class Publish : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        keychain_set("device", core().device_record("ada@example.com"));
        // The last key is the publish note's input field, kept in state under its label. Runtime
        // state is shared by the whole process, so a note or phase left by one test would
        // otherwise show up in the next.
        for (const char* key : {"proj", "output", "core.token", "core.token_exp", "terms.ok", "pub.phase", "pub.proj",
                                "pub.note", "pub.msg", "app.phase", "app.queued", "tabs", "file", "override.path",
                                "What changed in this version?"})
            state_set(key, "");
        toasts_clear();
        core().post("/test/unforce", "{}");
        core().clear_log();
        // Pinned so that the "when" of a version and the name of a set-aside record can be
        // compared exactly.
        studio_now_set(kNow);
        ws.write("hello/main.tq", kGood);
        state_set("proj", "hello");
    }
    // The pinned time is process-wide; without this, tests of other suites would go on living in
    // it.
    void TearDown() override { studio_now_set(std::nullopt); }
    static LocalCore& core() { return tarq::testing::process_local_core(); }
    std::string live() const { return read_file(ws.at("hello/.tarq/live.json")); }
    // Names come in text order, so v10 stands before v2 in the expected lists.
    std::vector<std::string> versions() const { return names_in(ws.at("hello/.tarq/versions")); }
    // Publishes hello with the note and waits for everything it started.
    static void publish(const std::string& note = "") {
        // A failed ASSERT in a helper leaves only the helper: the test records the failure and
        // carries on with its own checks.
        publish_check_start(note);
        ASSERT_TRUE(settle());
    }
    // Must stay above the two variables, whose initializers ask it for its home folder. Members
    // are built in the order they are declared and destroyed in reverse.
    TempWorkspace ws;
    // Points the desktop app's installation at the workspace, so its menu entries don't land in
    // the home of whoever runs the tests.
    ScopedEnv data_home{"XDG_DATA_HOME", ws.home().str() + "/.local/share"};
    ScopedEnv config_home{"XDG_CONFIG_HOME", ws.home().str() + "/.config"};
};

TEST_F(Publish, TheFirstPublishMakesV1AndBuildsTheDesktopApp) {
    ws.write("hello/lib/util.tq", "x = 1\n");
    // This file must stay out of both the version folder and the files sent to the compiler, as
    // the two comparisons below show.
    ws.write("hello/CLAUDE.md", "Studio's own");
    // The quotes in the note check the escaping: they must reach live.json as \" or the record
    // would no longer parse.
    publish("first \"one\"");
    EXPECT_EQ(versions(), std::vector<std::string>{"v1"});
    EXPECT_EQ(names_in(ws.at("hello/.tarq/versions/v1")), (std::vector<std::string>{"lib", "main.tq"}));
    // The top-level version is a number, while an entry's "v" and "when" are texts.
    EXPECT_EQ(live(), R"({"version":1,"history":[{"v":"1","note":"first \"one\"","when":"1700000000"}]})");
    // Asserted rather than expected, because the next line indexes the list. The app build may add
    // toasts of its own, so only the first is compared.
    ASSERT_GE(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0], icon("rocket") + "  hello v1 is live");
    const std::string output = state_get("output");
    EXPECT_TRUE(output.starts_with("Published hello v1 — the live version is now exactly what's in your project "
                                   "folder. The 9 newest versions are kept under Versions (list icon, top bar): preview "
                                   "any of them, make one live again, or restore its files.\n\nBuilding the desktop app "
                                   "of v1 for this computer…\n\n✓ Desktop app created"))
        << output;
    std::vector<tarq::testing::LoggedRequest> requests;
    // Session requests only fetch a token, so they are left out; what remains must be exactly one
    // check followed by one compile.
    for (const auto& request : core().received())
        if (request.path != "/v1/session")
            requests.push_back(request);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/check");
    EXPECT_EQ(requests[1].path, "/v1/compile");
    // The files travel as a JSON object inside a text field: paths relative to the project,
    // lib/util.tq before main.tq, line ends and quotes escaped once within that object.
    EXPECT_EQ(json_text_or(requests[1].body, "files", ""), R"({"lib/util.tq":"x = 1\n","main.tq":")" +
                                                               std::string("fn main():\\n    print(\\\"hi\\\")\\n") + "\"}");
    EXPECT_TRUE(fs::exists(ws.at("hello/Desktop app/hello")));
    EXPECT_EQ(state_get("pub.msg"), "");
}

// The next number goes past every number in the history and every version folder, not just past
// the live version. After a rollback to 4 with 7 as the newest entry it is 8, so v5 isn't
// overwritten; a folder v8 missing from the record pushes it to 9.
TEST_F(Publish, NumbersAndTheNineKeptVersions) {
    // With nine entries the tenth publish drops entry 1 and folder v1. A "v" written as the number
    // 7 counts like a text, while "x" is dropped from the history. 9223372036854775807 is the
    // largest std::int64_t, so nothing can follow it and the number starts at 1 instead.
    struct Case {
        const char* name;
        std::string record;
        std::vector<std::string> folders;
        std::int64_t next;
        std::vector<std::string> history; // the "v"s after the publish
        std::vector<std::string> after;   // the version folders after it
    } cases[] = {
        {"nine then a tenth",
         R"({"version":9,"history":[{"v":"1"},{"v":"2"},{"v":"3"},{"v":"4"},{"v":"5"},{"v":"6"},{"v":"7"},{"v":"8"},{"v":"9"}]})",
         {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"}, 10,
         {"2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"v10", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"}},
        {"after a rollback", R"({"version":4,"history":[{"v":"3"},{"v":"4"},{"v":"5"},{"v":"6"},{"v":7}]})",
         {"v3", "v4", "v5", "v6", "v7"}, 8, {"3", "4", "5", "6", "7", "8"}, {"v3", "v4", "v5", "v6", "v7", "v8"}},
        {"a stray folder", R"({"version":7,"history":[{"v":"7"}]})", {"v7", "v8"}, 9, {"7", "9"}, {"v7", "v8", "v9"}},
        {"an entry that is no number", R"({"version":8,"history":[{"v":"x"},{"v":"5"},{"v":"8"}]})",
         {"v0", "v5", "v8"}, 9, {"5", "8", "9"}, {"v5", "v8", "v9"}},
        {"no room after the highest", R"({"version":1,"history":[{"v":"9223372036854775807"}]})", {}, 1,
         {"9223372036854775807", "1"}, {"v1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record and folders must be the row's own; versions left by the row before would
        // raise the next number.
        fs::remove_all(ws.at("hello/.tarq"));
        ws.write("hello/.tarq/live.json", c.record);
        for (const std::string& folder : c.folders)
            ws.write("hello/.tarq/versions/" + folder + "/main.tq", kGood);
        // Asked before publishing, then compared with the record afterwards: the number announced
        // must be the number used.
        EXPECT_EQ(publish_next_version("hello"), c.next);
        publish();
        std::vector<std::string> history;
        // Entries are read in file order, which also checks that the new version is added at the
        // end.
        for (const std::string& entry : json_texts(live(), "history"))
            history.push_back(json_text(entry, "v"));
        EXPECT_EQ(history, c.history);
        EXPECT_EQ(json_int(live(), "version"), c.next);
        EXPECT_EQ(versions(), c.after);
    }
}

// The snapshot is taken by publish_check_start itself, before the first step. An edit made while
// the check runs therefore reaches neither the check nor the version, and it isn't undone in the
// project either.
TEST_F(Publish, WhatWasCheckedIsWhatIsPublished) {
    publish_check_start("");
    ws.write("hello/main.tq", "fn main():\n    print(\"changed\")\n");
    ASSERT_TRUE(settle());
    EXPECT_EQ(read_file(ws.at("hello/.tarq/versions/v1/main.tq")), kGood);
    EXPECT_EQ(read_file(ws.at("hello/main.tq")), "fn main():\n    print(\"changed\")\n");

    // Problems: no version, no snapshot left, the note kept.
    ws.write("hello/main.tq", kBroken);
    // The input field is filled separately, because publish_check_start only gets the note as an
    // argument. After a refusal the text must still be there for the next try.
    state_set("What changed in this version?", "my note");
    publish_check_start("my note");
    ASSERT_TRUE(settle());
    // v1 is from the first half of the test; the broken source adds no v2.
    EXPECT_EQ(versions(), std::vector<std::string>{"v1"});
    EXPECT_TRUE(state_get("pub.msg").starts_with("Not published — Tarq found problems. Fix them first:\n\n"));
    EXPECT_EQ(state_get("output"), state_get("pub.msg"));
    EXPECT_EQ(state_get("What changed in this version?"), "my note");
}

// Problems in the user's program raise a toast, while a failed or unusable answer only writes to
// the output. An answer without "ok" counts as incomplete: silence is never read as approval.
TEST_F(Publish, AnswersThatPublishNothing) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::string output;
        std::size_t toasts;
    } cases[] = {
        {"problems", 200, R"({"ok":false,"messages":"main.tq:2: no"})",
         "Not published — Tarq found problems. Fix them first:\n\nmain.tq:2: no", 1},
        {"problems without details", 200, R"({"ok":false})",
         "Not published — Tarq found problems. Fix them first:\n\n(Tarq sent no details.)", 1},
        {"not JSON", 200, "<html>", "Not published: " + core_error_text("<html>", 200), 0},
        {"no ok", 200, "{}", "Not published: Tarq's answer was incomplete — please try again.", 0},
        {"busy", 503, R"({"error":"Busy."})", "Not published: Busy.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts_clear();
        // Each row's answer replaces the one before it; SetUp of the next test lifts the last.
        core().force("/v1/check", c.status, c.body);
        publish();
        EXPECT_EQ(state_get("output"), c.output);
        EXPECT_EQ(toast_texts().size(), c.toasts);
        EXPECT_TRUE(versions().empty()) << "not even the snapshot is left";
        EXPECT_FALSE(fs::exists(ws.at("hello/.tarq/live.json")));
    }
}

// Covers both ways a link can lead versions elsewhere: the project folder is itself a link, or
// only its .tarq is. The refusal has to come before the first write, as a later one would already
// have gone through the link.
TEST_F(Publish, ALinkedProjectIsRefusedWithoutWriting) {
    ws.write("elsewhere/main.tq", kGood);
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("linked"));
    // Left empty, so anything written through meta/.tarq would show up here.
    fs::create_directories(ws.at("outside"));
    ws.write("meta/main.tq", kGood);
    fs::create_directory_symlink(ws.at("outside"), ws.at("meta/.tarq"));
    for (const char* project : {"linked", "meta"}) {
        SCOPED_TRACE(project);
        toasts_clear();
        state_set("proj", project);
        publish();
        ASSERT_EQ(toast_texts().size(), 1u);
        EXPECT_EQ(toast_texts()[0], icon("warning") + "  " + project +
                                        " is a link to another folder, so Studio can't keep its versions. Move the "
                                        "project into the Tarq Studio folder.");
        EXPECT_FALSE(fs::exists(ws.at("elsewhere/.tarq")));
        EXPECT_TRUE(fs::is_empty(ws.at("outside")));
        // The refusal also comes before the Core is asked for a check.
        EXPECT_EQ(core().received_paths().find("/v1/check"), std::string::npos);
    }
}

// The record is cut off in mid-word and can't be parsed. It is renamed with the time in seconds,
// and the history starts again from the folders: v3 is found, the new publish becomes 4, and the
// record holds two entries.
TEST_F(Publish, ABrokenRecordIsKeptAsideAndItsVersionsStay) {
    ws.write("hello/.tarq/live.json", "{\"version\":3,\"hist");
    ws.write("hello/.tarq/versions/v3/main.tq", kGood);
    publish();
    EXPECT_EQ(read_file(ws.at("hello/.tarq/live.json.broken-1700000000")), "{\"version\":3,\"hist");
    EXPECT_EQ(json_texts(live(), "history").size(), 2u);
    EXPECT_EQ(json_int(live(), "version"), 4);
}

// As root the test runs again as nobody, for whom the mode 000 file cannot be read.
TEST_F(Publish, AFileThatCannotBeReadStopsThePublish) {
    // Root may read a file whatever its mode, so under root the test could not fail as intended.
    // When the rerun as nobody has taken place, there is nothing left to do here.
    if (tarq::testing::ran_as_nobody())
        return;
    const std::string locked = ws.write("hello/lib/secret.tq", "x = 1\n");
    // Asserted because with a file that is still readable, every check below would be about an
    // ordinary publish.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    publish();
    EXPECT_TRUE(state_get("output").starts_with("Not published: couldn't read lib/secret.tq (Permission denied"))
        << state_get("output");
    // The output carries the prefix "Not published: ", which is 15 characters long; pub.msg holds
    // the same text without it.
    EXPECT_EQ(state_get("pub.msg"), state_get("output").substr(15));
    EXPECT_EQ(state_get("pub.phase"), "");
    // main.tq could be read, but one unreadable file stops the whole publish, and no half-made
    // snapshot may remain.
    EXPECT_TRUE(versions().empty());
    EXPECT_EQ(core().received_paths().find("/v1/check"), std::string::npos);
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(PublishWithoutCore, TellsTheCoreCannotBeReached) {
    // Without the variable this is the parent. It starts its own program again with only this test
    // selected, the variable set and the Core's address pointing at a closed port.
    if (!std::getenv("TARQ_PUBLISH_CHILD")) {
        ChildResult child = tarq::testing::run_child({"/proc/self/exe", "--gtest_filter=PublishWithoutCore.*"},
                                                     {{"TARQ_PUBLISH_CHILD", "1"},
                                                      {"TARQ_CORE_URL", tarq::testing::closed_loopback_url()}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // GoogleTest also exits with 0 when the filter matches nothing, so the exit code alone
        // would not show that the test ran in the child.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    TempWorkspace ws;
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    ws.write("hello/main.tq", kGood);
    state_set("proj", "hello");
    publish_check_start("");
    // The failure only arrives while the publish is being stepped, so the output can't be read
    // right after the start.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(state_get("output").starts_with("Not published: Can't reach Tarq right now")) << state_get("output");
    EXPECT_TRUE(toast_texts().empty());
    // The check never got an answer, yet the snapshot made for it must be gone.
    EXPECT_FALSE(fs::exists(ws.at("hello/.tarq/versions/.staging")));
}

// A new user's first Publish in a real window: v1, the installed app and its two entries.
TEST(PublishUi, PublishMakesV1AndInstallsTheDesktopApp) {
    tarq::testing::StudioSession studio;
    studio.sign_in("ada@example.com");
    auto run = studio.run("wait 3; tap Publish; wait 10; shot published.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});
    const fs::path hello = studio.root() / "hello";
    EXPECT_TRUE(fs::is_regular_file(hello / ".tarq/versions/v1/main.tq"));
    EXPECT_TRUE(fs::is_regular_file(hello / "Desktop app/hello"));
    // Only the first 36 characters form the id used in the entries' names; whatever follows in the
    // file, such as a line end, would spoil them.
    const std::string id = read_file(hello / ".tarq/app_id").substr(0, 36);
    // The same entry is installed twice, on the desktop and in the applications menu, both named
    // after the id and not after the project.
    EXPECT_TRUE(fs::is_regular_file(studio.home() / "Desktop" / ("tarq-" + id + ".desktop")));
    EXPECT_TRUE(fs::is_regular_file(studio.home() / ".local/share/applications" / ("tarq-" + id + ".desktop")));
    // Studio notes the full path of the app it built, followed by a line end.
    EXPECT_EQ(read_file(hello / ".tarq/app.txt"), (hello / "Desktop app/hello").string() + "\n");
    EXPECT_TRUE(run.image("published.ppm"));
    // Here the variable names the target file itself, and an existing file is overwritten.
    if (const char* keep = std::getenv("TARQ_KEEP_SHOT"))
        fs::copy_file(run.folder / "published.ppm", keep, fs::copy_options::overwrite_existing);
}

} // namespace
