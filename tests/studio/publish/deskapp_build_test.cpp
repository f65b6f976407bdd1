// The desktop app's pipeline in-process against a real local Core: the build request's body, the
// queue, every kind of answer, failures on the way, and whole installs that start the app.
#include "studio/publish/publish.h"

#include "studio/account/account.h"

#include "tests/support/local_core.h"
#include "tests/support/release.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarq;
using namespace studio;
using tarq::testing::ChildResult;
using tarq::testing::LocalCore;
using tarq::testing::read_file;
using tarq::testing::ScopedEnv;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// A source counts as windowed when it holds the text "window(", which this one lacks and the next
// one has. The file named in the next one's first line, started.txt, is how a test sees that the
// app was started.
constexpr const char* kConsole = "fn main():\n    print(\"hi\")\n";
constexpr const char* kWindowed = "# stand-in: touch started.txt\nfn main():\n    window(\"w\")\n";

// The pipeline keeps its progress in state keys: desktop_app_build_start sets "app.phase" or fills
// "app.queued", and each desktop_app_step moves things on. Tests start a build, call settle() and
// then look at "output", the toasts, the placed files and the requests the Core received.
class DesktopAppBuild : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        // The device record is stored after the reset, which would otherwise come between it and
        // the build that needs it.
        keychain_set("device", core().device_record("ada@example.com"));
        // State lasts from test to test within the process, so a phase or queue left by one test
        // would hold up the next.
        for (const char* key : {"output", "core.token", "core.token_exp", "terms.ok", "app.phase", "app.proj", "app.v",
                                "app.win", "app.queued", "app.fresh", "app.open", "app.inst"})
            state_set(key, "");
        toasts_clear();
        // The Core is shared by the tests of this process. Forced answers must not reach a later
        // test, and the log must start empty because compile_bodies() counts what is in it.
        core().post("/test/unforce", "{}");
        core().clear_log();
    }
    static LocalCore& core() { return tarq::testing::process_local_core(); }
    // Writes <project>/.tarq/versions/v<n>/main.tq; the version folder's program path.
    std::string version(const std::string& project, int n, const std::string& main) const {
        const std::string folder = project + "/.tarq/versions/v" + std::to_string(n);
        ws.write(folder + "/main.tq", main);
        return folder;
    }
    // Steps until the pipeline is idle with nothing queued; false when it never was.
    static bool settle() {
        // Idle needs both keys empty: with the phase alone, a request still waiting in the queue
        // would be missed. The 30 s limit turns a stuck pipeline into a failed test instead of an
        // endless one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            desktop_app_step();
            if (state_get("app.phase").empty() && state_get("app.queued").empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The bodies of the build requests since the log was last cleared, in the order received;
    // other requests to the Core are left out.
    static std::vector<std::string> compile_bodies() {
        std::vector<std::string> bodies;
        for (const auto& request : core().received())
            if (request.path == "/v1/compile")
                bodies.push_back(request.body);
        return bodies;
    }
    // Must stay ahead of the two environment members, which are built from its home folder.
    // Members are destroyed in reverse order, so the environment is put back before the workspace
    // goes.
    TempWorkspace ws;
    ScopedEnv data_home{"XDG_DATA_HOME", ws.home().str() + "/.local/share"};
    ScopedEnv config_home{"XDG_CONFIG_HOME", ws.home().str() + "/.config"};
};

TEST_F(DesktopAppBuild, SendsTheVersionsSourcesWithTheStamp) {
    version("hello", 1, "fn main():\n    print(\"hi\")\n");
    // Only the comment of this second file holds "window(", so finding it shows that all sources
    // are searched as plain text.
    ws.write("hello/.tarq/versions/v1/lib/x.tq", "# not window( in the code\n");
    // The name and the version's folder are separate arguments: the sources come from "hello",
    // while the quote and backslash in the name test the JSON escaping. No project folder of that
    // name exists here, and the build still goes ahead with an id that isn't stored.
    desktop_app_build_start("a\"b\\c", "hello/.tarq/versions/v1", 1);
    EXPECT_EQ(state_get("app.phase"), "compiling");
    EXPECT_EQ(state_get("app.win"), "1") << "a comment counts";
    ASSERT_TRUE(settle());
    const auto bodies = compile_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The id is made during the build, so it is read from the body and put into the expected text.
    // Everything else is compared byte for byte, including the files in path order, "lib/x.tq"
    // before "main.tq".
    const std::string id = json_string_or(bodies[0], "stamp.app_id", "");
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(bodies[0], "{\"files\":{\"lib/x.tq\":\"# not window( in the code\\n\",\"main.tq\":\"fn main():\\n    "
                         "print(\\\"hi\\\")\\n\"},\"main\":\"main.tq\",\"app\":\"a\\\"b\\\\c\",\"target\":\"linux\","
                         "\"pack\":\"zip\",\"stamp\":{\"app_id\":\"" + id + "\"},\"publish\":true}");

    version("named", 1, "fn main():\n    print(1)\n");
    // Neither file's content holds "window(", so only the file name can set "app.win".
    ws.write("named/.tarq/versions/v1/window(.tq", "x = 1\n");
    desktop_app_build_start("named", "named/.tarq/versions/v1", 1);
    EXPECT_EQ(state_get("app.win"), "1") << "a file name counts";
    ASSERT_TRUE(settle());
}

// The queue has a single place: v1 is being built, v4 waits, and v5 takes v4's place. So two
// builds are sent, v1 and v5, and v4 is never built.
TEST_F(DesktopAppBuild, TheNewestQueuedRequestStartsOnceIdle) {
    for (int n : {1, 4, 5})
        version("p", n, kConsole);
    fs::create_directories(ws.at("p/.tarq"));
    desktop_app_build_start("p", "p/.tarq/versions/v1", 1);
    desktop_app_build_start("p", "p/.tarq/versions/v4", 4);
    desktop_app_build_start("p", "p/.tarq/versions/v5", 5);
    // A queued request is three lines: project, version folder and version number.
    EXPECT_EQ(state_get("app.queued"), "p\np/.tarq/versions/v5\n5");
    ASSERT_TRUE(settle());
    const auto bodies = compile_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(state_get("app.v"), "5");

    // A queued version whose folder lost its main.tq is told, not built.
    desktop_app_build_start("p", "p/.tarq/versions/v1", 1);
    desktop_app_build_start("p", "p/.tarq/versions/v4", 4);
    // The file goes after v4 was queued, so its absence has to be noticed when the queued request
    // is taken up.
    fs::remove(ws.at("p/.tarq/versions/v4/main.tq"));
    ASSERT_TRUE(settle());
    // Two builds from before and v1 now; v4 adds none.
    EXPECT_EQ(compile_bodies().size(), 3u);
    EXPECT_EQ(state_get("app.queued"), "");
    EXPECT_NE(state_get("output").find("\n\nThe desktop app wasn't updated: v4 has no main.tq."), std::string::npos);
}

// Forces one answer of the Core after another and checks that each leaves the pipeline idle, adds
// its text to "output" and installs the program or doesn't. The first case shows that "ok" is also
// accepted as the string "true".
TEST_F(DesktopAppBuild, EveryAnswerEndsInOutputAndThePhase) {
    version("p", 1, kConsole);
    fs::create_directories(ws.at("p/.tarq"));
    // A well-formed archive whose one file is a .exe, which doesn't count as the program for the
    // "linux" target, so the answer is treated as incomplete.
    const std::string no_program = base64_encode(Base64::Standard, tarq::testing::zip_build({{"program.exe", "MZ"}}));
    const std::string plain = base64_encode(Base64::Standard, "#!/bin/sh\necho plain\n");
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string output; // what "output" gains
        bool installed;
    } cases[] = {
        {"ok as a string", 200, "{\"ok\":\"true\",\"program\":\"" + plain + "\"}", "\n\n✓ Desktop app ", true},
        {"problems", 200, R"({"ok":false,"messages":"main.tq:1: no"})", "\n\nThe desktop app wasn't updated:\nmain.tq:1: no", false},
        {"problems without details", 200, R"({"ok":false})", "\n\nThe desktop app wasn't updated:\n(Tarq sent no details.)", false},
        {"not JSON", 200, "<html>", "\n\nThe desktop app wasn't updated: " + core_error_text("<html>", 200), false},
        {"no ok", 200, "{}", "\n\nThe desktop app wasn't updated: Tarq's answer was incomplete — please try again.", false},
        {"busy", 503, R"({"error":"Busy building."})", "\n\nThe desktop app wasn't updated: Busy building.", false},
        {"no program in the archive", 200, "{\"ok\":true,\"zip\":\"" + no_program + "\"}",
         "\n\nThe desktop app wasn't updated: Tarq's answer was incomplete — please try again.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier text makes the check below prove that messages are added to "output" and
        // don't replace it.
        state_set("output", "before");
        toasts_clear();
        // Without this the program placed by the first case would still be there, and the failing
        // cases would seem to have installed one.
        fs::remove_all(ws.at("p/Desktop app"));
        core().force("/v1/compile", c.status, c.body);
        desktop_app_build_start("p", "p/.tarq/versions/v1", 1);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(state_get("output").starts_with("before" + c.output)) << state_get("output");
        // A toast announces a finished install only; failures are told in "output".
        EXPECT_EQ(toast_texts().size(), c.installed ? 1u : 0u);
        EXPECT_EQ(fs::exists(ws.at("p/Desktop app/p")), c.installed);
    }
}

TEST_F(DesktopAppBuild, AFailureOnTheWayLeavesThePipelineIdleForTheNext) {
    version("p", 1, kConsole);
    version("q", 1, kConsole);
    fs::create_directories(ws.at("q/.tarq"));
    // A plain file stands where the folder must be made, so placing fails after the Core has
    // already answered well.
    ws.write("p/Desktop app", "a file in the folder's place");
    desktop_app_build_start("p", "p/.tarq/versions/v1", 1);
    // Queued while p is being built. It is started only if p's failure clears the phase.
    desktop_app_build_start("q", "q/.tarq/versions/v1", 1);
    ASSERT_TRUE(settle());
    const std::string output = state_get("output");
    EXPECT_NE(output.find("\n\nThe desktop app wasn't updated: Studio couldn't place it: make_dir "), std::string::npos)
        << output;
    EXPECT_EQ(toast_texts().size(), 1u) << "only q was installed";
    EXPECT_TRUE(fs::exists(ws.at("q/Desktop app/q")));
}

// As root the test runs again as nobody, for whom a read-only ".tarq" stays read-only.
TEST_F(DesktopAppBuild, AnIdThatCannotBeStoredStopsTheBuild) {
    if (tarq::testing::ran_as_nobody())
        return;
    version("p", 1, kConsole);
    // The folder can be read but takes no new file, so a new id can't be kept. Unlike a project
    // without a ".tarq" folder, which still gets its build, a failed write stops it.
    ASSERT_EQ(chmod(ws.at("p/.tarq").c_str(), 0500), 0);
    desktop_app_build_start("p", "p/.tarq/versions/v1", 1);
    ASSERT_EQ(chmod(ws.at("p/.tarq").c_str(), 0700), 0);
    // No step has run since the start, so the refusal comes from desktop_app_build_start itself,
    // before anything is sent.
    EXPECT_EQ(state_get("app.phase"), "");
    EXPECT_TRUE(state_get("output").starts_with("\n\nThe desktop app wasn't updated: Studio couldn't store the app's id: "))
        << state_get("output");
    EXPECT_TRUE(compile_bodies().empty());
    EXPECT_TRUE(toast_texts().empty());
}

// The processes of this test program that have ended and were never reaped.
int zombie_children() {
    int zombies = 0;
    const std::string me = std::to_string(getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that aren't processes have no such file, and a process may end during
        // the loop; both are skipped.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // A command name may itself hold spaces and parentheses, so the fields are taken from
        // after the last ')'. From "12 (my app) Z 7 1" this leaves "Z 7 1": state Z, parent 7.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state, parent;
        rest >> state >> parent;
        zombies += state == "Z" && parent == me;
    }
    return zombies;
}

// Follows a windowed app through its first install and an update, then a console app. The
// sentences differ by case: "created" or "updated to v2", with "opening it" for windowed apps
// alone.
TEST_F(DesktopAppBuild, AWindowedAppIsInstalledRecordedAndStartedOnce) {
    version("hello", 1, kWindowed);
    desktop_app_build_start("hello", "hello/.tarq/versions/v1", 1);
    ASSERT_TRUE(settle());
    const std::string program = ws.at("hello/Desktop app/hello");
    EXPECT_EQ(read_file(ws.at("hello/.tarq/app.txt")), program + "\n");
    EXPECT_NE(state_get("output").find("\n\n✓ Desktop app created: double-click hello on your Desktop to start v1. It "
                                       "lives in Tarq Studio/hello/Desktop app and updates every time you publish."),
              std::string::npos);
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0], icon("check") + "  Desktop app hello created — opening it");
    // The app runs as a process of its own, so its file may appear after the pipeline is idle. The
    // file's name is relative, so finding it here also shows which folder the app was started in.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(ws.at("hello/started.txt")) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(ws.at("hello/started.txt"))) << "started in its project folder";

    // Removed so that its return can only come from the updated app's start.
    fs::remove(ws.at("hello/started.txt"));
    version("hello", 2, kWindowed);
    toasts_clear();
    desktop_app_build_start("hello", "hello/.tarq/versions/v2", 2);
    ASSERT_TRUE(settle());
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0], icon("check") + "  Desktop app hello updated to v2 — opening it");
    // Gives the second app time to start, write its file and end, so that the count of zombies
    // below covers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(fs::exists(ws.at("hello/started.txt")));
    // An ended child stays a zombie until its parent waits for it, so whatever starts the apps
    // must also see to their reaping.
    EXPECT_EQ(zombie_children(), 0);

    // A console app is installed and told the same, but nothing is opened.
    version("cli", 1, kConsole);
    toasts_clear();
    desktop_app_build_start("cli", "cli/.tarq/versions/v1", 1);
    ASSERT_TRUE(settle());
    ASSERT_EQ(toast_texts().size(), 1u);
    EXPECT_EQ(toast_texts()[0], icon("check") + "  Desktop app cli created");
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(DesktopAppBuildWithoutCore, TellsTheCoreCannotBeReached) {
    // The test has two halves. Without the variable it runs this same program again, filtered to
    // this test and with a Core address where nothing listens; with the variable set it is that
    // child and does the real checks below.
    if (!std::getenv("TARQ_APPBUILD_CHILD")) {
        ChildResult child = tarq::testing::run_child({"/proc/self/exe", "--gtest_filter=DesktopAppBuildWithoutCore.*"},
                                                     {{"TARQ_APPBUILD_CHILD", "1"},
                                                      {"TARQ_CORE_URL", tarq::testing::closed_loopback_url()}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // The exit code alone isn't enough: a filter that matches no test also ends with 0.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    TempWorkspace ws;
    // The environment is changed without being put back, since this process runs this one test and
    // ends.
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    ws.write("p/.tarq/versions/v1/main.tq", kConsole);
    desktop_app_build_start("p", "p/.tarq/versions/v1", 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Nothing is queued here, so an empty phase is enough to tell that the pipeline has finished.
    while (!state_get("app.phase").empty() && std::chrono::steady_clock::now() < until) {
        desktop_app_step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(state_get("output").starts_with("\n\nThe desktop app wasn't updated: Can't reach Tarq right now"))
        << state_get("output");
    EXPECT_TRUE(toast_texts().empty());
}

} // namespace
