// Boot in a headless frame against a real local Core: the terms question, the workspace folders,
// the theme, the first file and the version check.
#include "studio/shell/shell.h"

#include "tests/studio/shell/shell_fixture.h"

#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "runtime/window/theme.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// The welcome page as the user must find it, line by line.
const char* const kHowToLines[] = {
    "# Welcome to Tarq Studio",
    "",
    "Tarq is a fast, safe, Python-style language. You write programs in .tq files and run them right here.",
    "",
    "## Your first run",
    "1. In the library on the left, open **hello \u25B8 main.tq**.",
    "2. Press **Run** (Cmd+R) to build and run it. The starter program estimates pi.",
    "3. Press **Check** (Cmd+Shift+K) any time to find mistakes before you run.",
    "",
    "## Writing code",
    "- `fn name():` makes a function; blocks use indentation, like Python.",
    "- `let` is a fixed value, `var` can change.",
    "- `par for` runs a loop across every CPU core.",
    "- Type a program and press Run \u2014 Tarq compiles it to a fast native app.",
    "",
    "## The assistant",
    "Open the assistant panel (top right) and ask it to write or fix Tarq for you. It explains each change in plain words.",
    "",
    "## When you're ready",
    "**Publish** turns your program into a real app you can keep and share. Have fun \u2014 make something.",
};

// Gives up without a word after 10 seconds (1000 times 10 ms); a job that never ends shows in the
// checks that follow the call.
void wait_for_job(const char* name) {
    for (int i = 0; i < 1000 && !tarq::job_done(name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Boot happens inside a frame when the state key "boot" is empty, and leaves "done" there. Tests
// prepare folders, state and forced answers, draw one frame and read the result from state, disk
// and the Core's log. Emptying "boot" and drawing again gives a second boot in the same process.
class Boot : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        core().clear_log();
    }
    // Signed in with the terms accepted, then one boot.
    void boot_signed_in() {
        sign_in("ada@example.com");
        // Signing in may leave requests of its own in the log, so it is emptied to leave what boot
        // asks.
        core().clear_log();
        studio_frame();
    }
    // The folder in the home directory whose projects boot moves into the root.
    std::string older() const { return home() + "/Tarq Projects"; }
    std::string root() const { return workspace().root(); }
};

// ---- signed out and the terms ----

TEST_F(Boot, SignedOutGoesToSignInAndTouchesNothing) {
    studio_frame();
    EXPECT_EQ(state_get("boot"), "done");
    EXPECT_EQ(state_get("screen"), "signin");
    // The root lies below Desktop, so its absence proves that no workspace folder was made before
    // signing in.
    EXPECT_FALSE(fs::exists(home() + "/Desktop"));
    EXPECT_TRUE(core().received().empty());
}

TEST_F(Boot, AcceptedTermsOpenTheMainScreenAndAreNotAskedAgain) {
    boot_signed_in();
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("terms.ok"), "1");
    // The jobs run on after the frame, so each is waited for before the log is read; otherwise a
    // request could still be missing from it.
    wait_for_job("ver");
    EXPECT_EQ(tarq::job_status("ver"), 200);
    EXPECT_EQ(tarq::json_kind(tarq::job_result("ver"), "tarq"), "string");
    wait_for_job("se-role");
    wait_for_job("autocheck");
    wait_for_job("spl");
    auto first = core().received();
    // The main screen drawn in the same frame asks for the developer role and the space list beside
    // the version check, and checks the opened project in the background; the assistant fetches the
    // language guide.
    std::string paths = core().received_paths();
    // The guide may or may not have been asked for by now, so it is taken out if present and not
    // required. "/v1/guide" and its line break make 10 characters.
    if (const std::size_t guide = paths.find("/v1/guide\n"); guide != std::string::npos)
        paths.erase(guide, 10);
    // These come from jobs of their own, so their place in the log varies. Each must be there, and
    // one occurrence is removed; a second one would remain and fail the comparison below.
    for (const std::string request : {"/v1/studio/role\n", "/v1/space/list\n", "/v1/autocheck\n"}) {
        const std::size_t at = paths.find(request);
        ASSERT_NE(at, std::string::npos) << paths;
        paths.erase(at, request.size());
    }
    // What is left has a fixed order: the session comes first, then the terms, and the version
    // check after the terms are settled.
    EXPECT_EQ(paths, "/v1/session\n/v1/terms\n/v1/version\n");
    EXPECT_EQ(first[1].body, "{}");

    core().clear_log();
    // terms.ok is still "1" and the session still holds, so the second boot asks for the version
    // and nothing else.
    state_set("boot", "");
    studio_frame();
    wait_for_job("ver");
    EXPECT_EQ(core().received_paths(), "/v1/version\n");
}

TEST_F(Boot, TermsToAcceptShowTheTermsScreenAndMakeNoFolders) {
    // The second argument leaves the terms unaccepted for this account.
    sign_in("new@example.com", false);
    // Left over from an earlier visit to the terms screen; boot must empty it, or it would stand
    // beside the new question.
    state_set("terms.msg", "an older message");
    studio_frame();
    EXPECT_EQ(state_get("screen"), "terms");
    EXPECT_EQ(state_get("terms.msg"), "");
    EXPECT_EQ(state_get("terms.ok"), "");
    std::string doc = state_get("terms.doc");
    // The answer is the text "no", not a JSON boolean, which is why it is read as text.
    EXPECT_EQ(tarq::json_text(doc, "accepted"), "no");
    EXPECT_EQ(tarq::json_kind(doc, "text_hash"), "string");
    // Kinds are checked and not wording, so the terms can be reworded without breaking this test.
    for (const char* member : {"terms.version", "terms.title", "terms.status", "terms.intro", "terms.updated", "terms.contact"})
        EXPECT_EQ(tarq::json_kind(doc, member), "string") << member;
    for (const char* member : {"terms.points", "terms.bands", "terms.revenue", "terms.savings"})
        EXPECT_EQ(tarq::json_kind(doc, member), "array") << member;
    EXPECT_EQ(tarq::json_float(doc, "terms.free_under"), 250000);
    EXPECT_FALSE(fs::exists(root()));
    // The version check is missing from the list: boot stops at the question and goes no further
    // until it is answered.
    EXPECT_EQ(core().received_paths(), "/v1/session\n/v1/terms\n");
}

TEST_F(Boot, TermsAnswersThatAskNothingOrFail) {
    // A readable answer with status 200 that puts no terms to the user counts as settled and is
    // remembered as "1". A 500 is not, even though its body says "yes", and neither is a body that
    // is not JSON. All four lead to the main screen.
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* terms_ok;
    } cases[] = {
        {"neither accepted nor terms", 200, "{\"accepted\":\"no\"}", "1"},
        {"accepted not a string", 200, "{\"accepted\":true,\"terms\":[]}", "1"},
        {"server error", 500, "{\"accepted\":\"yes\"}", ""},
        {"not JSON", 200, "<html>", ""},
    };
    sign_in("ada@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A "1" left by the case before would keep boot from asking again, and the forced answer
        // would never be used.
        state_set("terms.ok", "");
        state_set("boot", "");
        core().force("/v1/terms", c.status, c.body);
        studio_frame();
        EXPECT_EQ(state_get("screen"), "main");
        EXPECT_EQ(state_get("terms.ok"), c.terms_ok);
        EXPECT_EQ(state_get("terms.doc"), "");
    }
}

// The Core's address is read once per process: a Core that does not answer gets a child of its own.
TEST(BootWithoutCore, GoesToTheMainScreenAndAsksAgainNextTime) {
    // The test runs in two roles. Without the variable it starts this same program as a child and
    // judges its output; with the variable set it is that child and goes on to the boot below.
    if (!std::getenv("TARQ_BOOT_CHILD")) {
        // Nothing listens at this address, so a connection is refused at once instead of running
        // into a timeout.
        std::string url = closed_loopback_url();
        ChildResult child = run_child({"/proc/self/exe", "--gtest_filter=BootWithoutCore.*"},
                                      {{"TARQ_BOOT_CHILD", "1"}, {"TARQ_CORE_URL", url}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // An exit code of 0 would also come from a filter that matches no test, so the output must
        // show that one ran and passed.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    TempWorkspace workspace(false);
    // The environment is settled before the first keychain call, so the device record written next
    // is stored and found under the same settings.
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    // Without a device record boot would go to the sign-in screen, and the unreachable Core would
    // not come into play.
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.com"})");
    tarq::app_icon(tarq::builtin_window_icon());
    HeadlessWindow window;
    run_ui_frame(window, studio::frame);
    EXPECT_EQ(state_get("screen"), "main");
    // No answer is not an acceptance: the key stays empty, so the next boot asks again.
    EXPECT_EQ(state_get("terms.ok"), "");
    // The workspace does not depend on the Core: the starter project is made all the same.
    EXPECT_TRUE(fs::exists(workspace.at("hello/main.tq")));
}

// ---- the workspace ----

TEST_F(Boot, OlderFolderBecomesTheRootWhenThereIsNone) {
    workspace().home().write("Tarq Projects/A/main.tq", "a");
    workspace().home().write("Tarq Projects/B/main.tq", "b");
    // A loose file comes along here, because the older folder becomes the root as a whole. When a
    // root already exists, folders alone move.
    workspace().home().write("Tarq Projects/notes.txt", "notes");
    boot_signed_in();
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"A", "B", "notes.txt"}));
    EXPECT_EQ(read_file(root() + "/notes.txt"), "notes");
    EXPECT_FALSE(fs::exists(older()));
    EXPECT_EQ(state_get("file"), "A/main.tq"); // no hello: A is a project
    EXPECT_EQ(state_get("output"), "");
}

TEST_F(Boot, OnlyFoldersTheRootLacksMoveIn) {
    // The root exists and has an A of its own, so the older A has to stay behind and neither may
    // overwrite the other.
    workspace().write("A/main.tq", "root's A");
    workspace().home().write("Tarq Projects/A/main.tq", "older A");
    workspace().home().write("Tarq Projects/C/main.tq", "c");
    workspace().home().write("Tarq Projects/.cache/x", "x");
    workspace().home().write("Tarq Projects/x.txt", "x");
    // A colon is allowed by the file system but not in a name below the root, so this folder stays
    // where it is.
    workspace().home().write("Tarq Projects/a:b/main.tq", "a name the root can't hold");
    boot_signed_in();
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(read_file(root() + "/A/main.tq"), "root's A");
    EXPECT_EQ(read_file(root() + "/C/main.tq"), "c");
    // What did not move keeps the older folder in being; nothing in it is deleted.
    EXPECT_EQ(names_in(older()), (std::vector<std::string>{".cache", "A", "a:b", "x.txt"}));
    EXPECT_EQ(read_file(older() + "/A/main.tq"), "older A");
}

TEST_F(Boot, ARootWithoutProjectsGetsHello) {
    // A hidden folder and a loose file are not projects, so the root counts as having none
    // although it is not empty.
    workspace().write(".tarq/settings.txt", "");
    workspace().write("readme.txt", "r");
    boot_signed_in();
    std::string page;
    // Each line ends with a line break, the last one included, so the page must end with one too.
    for (const char* line : kHowToLines)
        page += std::string(line) + "\n";
    EXPECT_EQ(read_file(root() + "/hello/How-to.tqp"), page);
    EXPECT_TRUE(tarq::text_contains(read_file(root() + "/hello/main.tq"), "fn main():"));
    EXPECT_EQ(state_get("file"), "hello/main.tq");
    // The new project is also unfolded in the library, so its file can be seen there.
    EXPECT_EQ(state_get("open:hello"), "1");
    EXPECT_EQ(state_get("output"), "");
}

TEST_F(Boot, AFileCalledHelloIsLeftAlone) {
    // The name of the starter project is taken by a file. Boot must neither replace it nor report
    // an error, and makes no project under another name.
    workspace().write("hello", "mine");
    boot_signed_in();
    EXPECT_EQ(read_file(root() + "/hello"), "mine");
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"hello"});
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("output"), "");
}

TEST_F(Boot, AMoveOntoAnotherFileSystemCopiesThenRemovesTheSource) {
    struct stat home_fs {}, shm_fs {};
    // Moving by rename works within one file system only. If home and /dev/shm share a device, or
    // /dev/shm cannot be written, the copying path cannot be reached and the test is skipped.
    if (stat(home().c_str(), &home_fs) != 0 || stat("/dev/shm", &shm_fs) != 0 || home_fs.st_dev == shm_fs.st_dev
        || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move onto";
    // Set before the next line, because the temporary folder takes its place from TMPDIR when it
    // is made.
    ScopedEnv on_shm("TMPDIR", "/dev/shm");
    TempDir shm;
    std::string other = shm.str();
    // The root is Desktop/Tarq Studio, so this link puts it on the other file system while the
    // older folder stays in home.
    fs::create_directory_symlink(other, home() + "/Desktop");
    workspace().home().write("Tarq Projects/A/main.tq", "a");
    workspace().home().write("Tarq Projects/A/deep/x.tq", "x");
    // A relative link: it must arrive as a link with the same target text, not as a copy of
    // main.tq.
    fs::create_symlink("main.tq", older() + "/A/link.tq");
    boot_signed_in();
    EXPECT_EQ(state_get("output"), "");
    EXPECT_EQ(read_file(other + "/Tarq Studio/A/main.tq"), "a");
    EXPECT_EQ(read_file(other + "/Tarq Studio/A/deep/x.tq"), "x");
    EXPECT_TRUE(fs::is_symlink(other + "/Tarq Studio/A/link.tq"));
    EXPECT_EQ(fs::read_symlink(other + "/Tarq Studio/A/link.tq"), "main.tq");
    // The source goes once its files have arrived, so no second copy of the projects is left.
    EXPECT_FALSE(fs::exists(older()));
}

TEST_F(Boot, FoldersThatCannotBeMadeAreReportedAndBootGoesOn) {
    // $HOME/Desktop is a file: neither the root nor the move's target can be made.
    workspace().home().write("Desktop", "a file");
    workspace().home().write("Tarq Projects/A/main.tq", "a");
    boot_signed_in();
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(read_file(older() + "/A/main.tq"), "a");
    std::string output = state_get("output");
    // The count is of parts between line breaks: two lines, each ended by one, make three parts,
    // the last of them empty.
    EXPECT_EQ(tarq::text_part_count(output, "\n"), 3u) << output; // two lines
    EXPECT_TRUE(output.starts_with("make_dir ")) << output;
    EXPECT_EQ(state_get("file"), "");
    // The time of the next advance is set at the end of boot, so a value here shows that boot ran
    // through despite the errors.
    EXPECT_NE(state_get("adv.next"), "");
}

// ---- account change, theme, first file, advances ----

TEST_F(Boot, AccountResetIsClearedOnlyWhenExactlyOne) {
    sign_in("ada@example.com");
    // Close matches come first and must be kept as they are; "1" comes last and is the one value
    // that gets emptied.
    for (const char* value : {"true", "1 ", "1"}) {
        SCOPED_TRACE(value);
        state_set("acct.reset", value);
        state_set("boot", "");
        studio_frame();
        EXPECT_EQ(state_get("acct.reset"), std::string(value) == "1" ? "" : value);
    }
}

TEST_F(Boot, TheSavedThemeIsApplied) {
    // The name is kept as written, while the scheme is light only when the name is "light" in any
    // letter case. A carriage return at the line end is dropped, but a space is not, so "Light "
    // is kept with its space and gives the dark scheme.
    struct Case {
        const char* line; // after "theme="
        const char* name;
        bool light;
    } cases[] = {{"Light\n", "Light", true},
                 {"LIGHT\n", "LIGHT", true},
                 {"dark\n", "dark", false},
                 {"Light\r\n", "Light", true}, // a file saved with CR LF line ends
                 {"Light \n", "Light ", false},
                 {"blue\n", "blue", false}};
    sign_in("ada@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        workspace().write(".tarq/settings.txt", std::string("theme=") + c.line);
        // Makes boot read the settings file again; otherwise the values of the case before would
        // stay in force.
        state_set("set.loaded", "");
        state_set("boot", "");
        studio_frame();
        EXPECT_EQ(state_get("theme.name"), c.name);
        EXPECT_EQ(tarq::theme_light(), c.light);
    }
    // No setting: neither the name nor the scheme changes.
    workspace().write(".tarq/settings.txt", "");
    state_set("set.loaded", "");
    // The theme read for the last case is still held in state and has to go as well, or it would
    // pass for a saved setting.
    state_set("set:theme", "");
    state_set("theme.name", "kept");
    state_set("boot", "");
    studio_frame();
    EXPECT_EQ(state_get("theme.name"), "kept");
    // The last case, "blue", left the scheme dark, so dark here means unchanged.
    EXPECT_FALSE(tarq::theme_light());
}

TEST_F(Boot, OpensTheFirstMainFileUnlessOneIsOpen) {
    // Project a comes first by name but has no main.tq, so the search goes on to b.
    workspace().write("a/notes.tq", "n");
    workspace().write("b/main.tq", "b");
    workspace().write("c/main.tq", "c");
    boot_signed_in();
    EXPECT_EQ(state_get("file"), "b/main.tq");
    EXPECT_EQ(state_get("open:b"), "1");
    EXPECT_EQ(state_get("open:c"), "");
    // The file is really opened, with its text in the editor buffer, and not merely named as the
    // current one.
    EXPECT_EQ(state_get("buf:b/main.tq"), "b");

    state_set("file", "c/main.tq");
    // b was unfolded by the first boot. Emptying the key shows whether the second one opens b
    // again, which it must not do while c is open.
    state_set("open:b", "");
    state_set("boot", "");
    studio_frame();
    EXPECT_EQ(state_get("file"), "c/main.tq");
    EXPECT_EQ(state_get("open:b"), "");
}

TEST_F(Boot, AdvancesAreDueFourSecondsAfterBoot) {
    // Set before boot, which takes its time from this clock.
    studio_now_set(1700000000.1);
    boot_signed_in();
    EXPECT_EQ(state_get("adv.next"), "1700000004.1");
    // Compared as a number too: writing the time as text and reading it back must lose nothing,
    // the fraction included.
    EXPECT_EQ(tarq::text_to_float(state_get("adv.next")), 1700000000.1 + 4);
}

} // namespace
