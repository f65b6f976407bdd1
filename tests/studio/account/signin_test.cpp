// Sign-in by e-mailed code against a real local Core, and the sign-in answer in a workspace of its
// own: the record, the account switch's tidy-up and the answers that must not sign anyone in.
#include "studio/account/account.h"

#include "studio/account/device.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/sync/sync.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/support/support.h"

#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// The Core's own sentence for a refused code, which the panel shows unchanged. Comparisons are
// exact, down to the dash.
const char* const kWrongCode = "That code didn't work — check it or ask for a new one.";
// Set when an answer arrives with status 200 but has no usable device id, secret or address.
const char* const kIncomplete = "Tarq's answer was incomplete — please try again.";

// Builds the expected request as text, because the tests compare the whole body. The member order
// therefore matters, and the device name is the one used on Linux.
std::string start_body(const std::string& email) {
    return "{" + tarq::json_pair("email", email) + ",\"device_name\":\"Tarq Studio on linux\"}";
}

// ---- e-mailed code ----

using EmailSignin = AccountTest;

TEST_F(EmailSignin, SendsTheTrimmedLowerCaseAddressAndShowsTheCodeCard) {
    state_set("email address", "  Ada@Example.ORG ");
    // Leftovers of an earlier attempt. A successful start has to empty both the code field and the
    // message, or the code card would open with an old code and an old complaint.
    state_set("6-digit code", "from an earlier try");
    state_set("signin.msg", "an earlier message");
    signin_email_begin();
    auto received = core().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/v1/auth/email/start");
    EXPECT_EQ(received[0].body, start_body("ada@example.org"));
    EXPECT_EQ(state_get("signin.email"), "ada@example.org");
    EXPECT_EQ(state_get("signin.step"), "code");
    EXPECT_EQ(state_get("6-digit code"), "");
    EXPECT_EQ(state_get("signin.msg"), "");
    // Asks the Core too, so the code was really issued for the cleaned address and not just
    // requested.
    EXPECT_EQ(tarq::json_text(core().last_code(), "email"), "ada@example.org");
}

// The check wants an ASCII @ and nothing more. The last entry holds the full-width sign U+FF20,
// which looks alike but does not count. The entry stays exactly as typed, spaces included, so the
// user can correct it.
TEST_F(EmailSignin, AnEntryWithoutAnAtSignSendsNothing) {
    for (const char* entry : {"", "   ", "ada.example.org", "ada＠example.org"}) {
        SCOPED_TRACE(entry);
        state_set("email address", entry);
        state_set("signin.step", "");
        signin_email_begin();
        EXPECT_EQ(state_get("signin.msg"), "Type your full email address.");
        EXPECT_EQ(state_get("signin.step"), "");
        EXPECT_EQ(state_get("email address"), entry);
    }
    // Checked after the loop, so it covers all four entries at once.
    EXPECT_TRUE(core().received().empty());
    // A lone "@" passes: the Core decides.
    state_set("email address", "@");
    signin_email_begin();
    EXPECT_EQ(core().received().size(), 1u);
}

// Shows how the message is chosen. An error member that is a string is shown word for word. With
// 429 and an error that is the number 7, the busy sentence steps in, and a 500 with an HTML body
// falls back to a sentence that carries the status.
TEST_F(EmailSignin, RefusalsKeepTheStartCardWithTheirSentence) {
    struct Case {
        int status;
        const char* body;
        std::string message;
    } cases[] = {
        {403, R"({"error":"Sorry — today's new spots are taken. Try again tomorrow."})",
         "Sorry — today's new spots are taken. Try again tomorrow."},
        {403, R"({"error":"Tarq is invitation-only right now."})", "Tarq is invitation-only right now."},
        {429, R"({"error":7})", "Tarq is busy right now — try again in a moment."},
        {429, R"({"error":"Too many codes — wait a minute."})", "Too many codes — wait a minute."},
        {500, "<html>oops</html>", "Tarq Core error 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Makes the Core answer this path with the given status and body, so each refusal is
        // produced without bringing about its real cause.
        core().force("/v1/auth/email/start", c.status, c.body);
        state_set("email address", "ada@example.org");
        state_set("signin.step", "");
        signin_email_begin();
        EXPECT_EQ(state_get("signin.msg"), c.message);
        EXPECT_EQ(state_get("signin.step"), "");
        // signin.email is filled only by a start that succeeds. The typed address stays in its
        // field for another try.
        EXPECT_EQ(state_get("signin.email"), "");
        EXPECT_EQ(state_get("email address"), "ada@example.org");
    }
}

// Runs both halves in order: the start stores signin.email, and the submit sends that address with
// the typed code. The code is trimmed on the way, so " 123456\t" goes out as "123456".
TEST_F(EmailSignin, TheRightCodeSignsInAndLeavesThroughBoot) {
    core().set_next_code("123456");
    state_set("email address", "ada@example.org");
    signin_email_begin();
    // State as an earlier session would leave it. Signing in has to empty both values, because the
    // old token does not belong to the new device record and boot must not count as done.
    state_set("boot", "done");
    state_set("core.token", "tok-old");
    state_set("6-digit code", " 123456\t");
    signin_code_submit();
    auto received = core().received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].path, "/v1/auth/email/verify");
    EXPECT_EQ(received[1].body,
              R"({"email":"ada@example.org","code":"123456","device_name":"Tarq Studio on linux"})");
    EXPECT_EQ(received[1].status, 200);
    EXPECT_TRUE(is_signed_in());
    EXPECT_EQ(device_field("email"), "ada@example.org");
    // The Core hands out secrets of 64 characters, the same length that answer() below imitates.
    EXPECT_EQ(device_field("secret").size(), 64u);
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(state_get("boot"), "");
    EXPECT_EQ(state_get("core.token"), "");
    EXPECT_EQ(state_get("signin.msg"), "");
    // Success leaves the step alone; it is the screen value that moves the user away from the
    // card.
    EXPECT_EQ(state_get("signin.step"), "code");
}

// The wrong entries are a different code, an empty one, one digit too few and one too many. These
// four failures do not use up the real code, which still signs in afterwards, but a successful use
// does.
TEST_F(EmailSignin, AWrongCodeKeepsTheCodeCardAndACodeWorksOnce) {
    core().set_next_code("654321");
    state_set("email address", "ada@example.org");
    signin_email_begin();
    for (const char* wrong : {"000000", "", "65432", "6543210"}) {
        SCOPED_TRACE(wrong);
        state_set("6-digit code", wrong);
        signin_code_submit();
        EXPECT_EQ(state_get("signin.msg"), kWrongCode);
        EXPECT_EQ(state_get("signin.step"), "code");
        EXPECT_FALSE(is_signed_in());
    }
    state_set("6-digit code", "654321");
    signin_code_submit();
    EXPECT_TRUE(is_signed_in());
    // Removes the record of the first success. Otherwise is_signed_in would still be true after
    // the second submit and could not show that the used code was refused.
    tarq::keychain_delete(device_entry_name());
    signin_code_submit();
    EXPECT_EQ(state_get("signin.msg"), kWrongCode);
    EXPECT_FALSE(is_signed_in());
}

// The same address signs in twice, each time with a newly issued code, and must get a different
// device id each time.
TEST_F(EmailSignin, EveryVerifyMakesANewDevice) {
    std::string ids[2];
    for (auto& id : ids) {
        state_set("email address", "ada@example.org");
        signin_email_begin();
        // Reads the code the Core issued in place of the e-mail, since no fixed code was set
        // beforehand.
        state_set("6-digit code", tarq::json_text(core().last_code(), "code"));
        signin_code_submit();
        id = device_field("id");
    }
    // Needed beside the comparison: an empty first id would also differ from a filled second one.
    EXPECT_FALSE(ids[0].empty());
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(EmailSignin, ASilentCoreGivesTheWindowBackWithinItsLimits) {
    // The Core holds this answer back for 60 seconds, far longer than the call may wait, so only
    // the time limit can end it.
    core().post("/test/force", R"({"path":"/v1/auth/email/start","status":200,"silent_s":60})");
    state_set("email address", "ada@example.org");
    // The steady clock does not jump when the system time is changed, so the measured span is
    // real.
    auto started = std::chrono::steady_clock::now();
    signin_email_begin();
    // One budget for the whole call: 15 s, and a little for the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(16));
    // Running out of time has its own sentence, apart from the one for a Core that cannot be
    // reached.
    EXPECT_EQ(state_get("signin.msg"), "Tarq didn't answer in time — try again.");
    EXPECT_EQ(state_get("signin.step"), "");
}

// The Core's address is read once per process: a stopped Core gets a child of its own.
TEST(EmailSigninWithoutCore, TellsThatTarqCannotBeReached) {
    // Without the variable this is the parent: it runs its own binary again, filtered to this
    // suite, with the Core's address pointing at a closed port. The child finds the variable set,
    // skips this block and does the real checks. The variable also stops the child from starting
    // another child.
    if (!std::getenv("TARQ_SIGNIN_CHILD")) {
        ChildResult child = run_child({"/proc/self/exe", "--gtest_filter=EmailSigninWithoutCore.*"},
                                      {{"TARQ_SIGNIN_CHILD", "1"}, {"TARQ_CORE_URL", closed_loopback_url()}});
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        // The exit code alone is not enough, because a filter that matches no test can also end
        // with 0.
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    // This test does not use the account fixture, so the child makes its own workspace.
    TempWorkspace workspace;
    state_set("email address", "ada@example.org");
    signin_email_begin();
    // Only the beginning is compared, since the text after "network error: " is the detail of the
    // failure.
    EXPECT_TRUE(state_get("signin.msg").starts_with(
        "Can't reach Tarq right now — check the internet connection. (network error: "))
        << state_get("signin.msg");
    EXPECT_EQ(state_get("signin.step"), "");
    // Sets by hand what a successful start would have stored, so the verify call can be tried by
    // itself.
    state_set("signin.email", "ada@example.org");
    state_set("6-digit code", "123456");
    signin_code_submit();
    EXPECT_TRUE(state_get("signin.msg").starts_with("Can't reach Tarq right now")) << state_get("signin.msg");
}

// ---- the sign-in answer ----

class SigninAnswer : public AccountTest {
protected:
    // A complete answer as the Core would send it after a verify. Passing it straight to
    // signin_finish lets these tests choose the address and status without running the code steps.
    static std::string answer(const std::string& email, const std::string& id = "dev-1") {
        return "{" + tarq::json_pair("device_id", id) + ","
             + tarq::json_pair("device_secret", std::string(64, 'a')) + "," + tarq::json_pair("email", email) + "}";
    }
    std::string root() const { return workspace().root(); }
    // Looks at the entry itself and does not follow links. For linked-team it tells whether the
    // link is still there, whatever became of the folder behind it.
    bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(workspace().at(relative))); }

    // Two shared projects (one linked in from outside the root), local ones, dot folders, AI keys
    // and MCP servers with tokens: what another account's sign-in sorts out.
    void fill_workspace() {
        workspace().write("team/main.tq", "shared");
        // A non-blank space.txt is what makes a project shared. The spaces and the newline around
        // the id must not matter.
        workspace().write("team/.tarq/space.txt", "  sp-1\n");
        workspace().write("mine/main.tq", "local");
        // Only white space, so this project counts as local and has to survive a switch.
        workspace().write("blank/.tarq/space.txt", " \n");
        // Has a space id, but a folder whose name starts with a dot is not treated as a project,
        // so it is kept too.
        workspace().write(".hidden/.tarq/space.txt", "sp-2");
        workspace().write("notes.txt", "a file");
        // The targets of the two links live outside the workspace, where a tidy-up that followed
        // the link would do visible damage.
        m_outside.write("linked-team/main.tq", "outside");
        m_outside.write("linked-team/.tarq/space.txt", "sp-3");
        m_outside.write("linked-mine/main.tq", "outside local");
        fs::create_directory_symlink(m_outside.path() / "linked-team", workspace().at("linked-team"));
        fs::create_directory_symlink(m_outside.path() / "linked-mine", workspace().at("linked-mine"));
        // Each server line is a name, a tab and an address. The middle line has no tab and must be
        // skipped without hiding linear after it. The names lead to the keys mcp_token_github and
        // mcp_token_linear; no line names "other".
        workspace().write(".tarq/mcp.txt", "github\thttps://mcp.example/gh\nno tab here\nlinear\thttps://mcp.example/li\n");
        for (const char* key : {"claude_key", "openai_key", "mcp_token_github", "mcp_token_linear", "mcp_token_other"})
            tarq::keychain_set(key, std::string("value of ") + key);
    }
    // A folder of its own, separate from the workspace and alive for the whole test, so its files
    // can be read after the links are gone.
    TempDir m_outside;
};

// With no acct.last there is no previous account to tidy up after. Shared projects and keys stay,
// although the workspace holds plenty that a switch would remove.
TEST_F(SigninAnswer, FirstSignInStoresTheRecordAndRemembersTheAccount) {
    fill_workspace();
    signin_finish(answer("ada@example.org"), 200);
    // The stored record is compared as text, so the member names and their order are fixed here.
    EXPECT_EQ(tarq::keychain_get("device"),
              R"({"id":"dev-1","secret":")" + std::string(64, 'a') + R"(","email":"ada@example.org"})");
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
    // Read from disk as well, because the remembered account has to last beyond this process for
    // the next sign-in to compare with.
    EXPECT_EQ(read_file(workspace().at(".tarq/settings.txt")), "acct.last=ada@example.org\n");
    EXPECT_TRUE(exists("team"));
    EXPECT_TRUE(exists("linked-team"));
    EXPECT_EQ(tarq::keychain_get("claude_key"), "value of claude_key");
    EXPECT_EQ(state_get("screen"), "main");
}

TEST_F(SigninAnswer, TheSameAccountInCapitalsTidiesNothing) {
    fill_workspace();
    setting_set("acct.last", "ada@example.org");
    signin_finish(answer("ADA@Example.ORG"), 200);
    EXPECT_TRUE(exists("team"));
    EXPECT_TRUE(exists("linked-team"));
    EXPECT_EQ(tarq::keychain_get("openai_key"), "value of openai_key");
    EXPECT_EQ(tarq::keychain_get("mcp_token_github"), "value of mcp_token_github");
    EXPECT_EQ(setting_get("acct.last"), "ADA@Example.ORG");
}

// A different address than acct.last sets off the tidy-up. It removes shared projects, the AI keys
// and the tokens of the servers listed in mcp.txt, and leaves local work, dot folders and loose
// files alone.
TEST_F(SigninAnswer, AnotherAccountLosesThePreviousAccountsSharedProjectsAndKeys) {
    fill_workspace();
    setting_set("acct.last", "ada@example.org");
    signin_finish(answer("grace@example.org"), 200);
    EXPECT_FALSE(exists("team"));
    // The link goes, and only the link: the folder it pointed to lies outside the workspace.
    EXPECT_FALSE(exists("linked-team"));
    // Deleting through the link would have emptied this folder, so both of its files are read
    // back.
    EXPECT_EQ(read_file(m_outside.path() / "linked-team/main.tq"), "outside");
    EXPECT_EQ(read_file(m_outside.path() / "linked-team/.tarq/space.txt"), "sp-3");
    for (const char* kept : {"mine/main.tq", "blank/.tarq/space.txt", ".hidden/.tarq/space.txt", "notes.txt",
                             "linked-mine/main.tq", ".tarq/mcp.txt"})
        EXPECT_TRUE(exists(kept)) << kept;
    // The server list itself is kept; only the tokens that belong to its entries go.
    EXPECT_EQ(read_file(workspace().at(".tarq/mcp.txt")),
              "github\thttps://mcp.example/gh\nno tab here\nlinear\thttps://mcp.example/li\n");
    for (const char* gone : {"claude_key", "openai_key", "mcp_token_github", "mcp_token_linear"})
        EXPECT_EQ(tarq::keychain_get(gone), "") << gone;
    // Tokens are found by the names in mcp.txt, so one without an entry there stays.
    EXPECT_EQ(tarq::keychain_get("mcp_token_other"), "value of mcp_token_other");
    EXPECT_EQ(setting_get("acct.last"), "grace@example.org");
    EXPECT_EQ(device_field("email"), "grace@example.org");
    EXPECT_EQ(state_get("screen"), "main");
}

// The first question is asked while space.txt is empty and gets "local". The file then gains an
// id. If the switch trusted a remembered answer, the project of the older account would stay
// behind, so it has to look again.
TEST_F(SigninAnswer, ASharedProjectSeenAsLocalAMomentAgoIsStillFound) {
    fill_workspace();
    workspace().write("late/.tarq/space.txt", "");
    EXPECT_FALSE(project_is_shared("late"));
    workspace().write("late/.tarq/space.txt", "sp-4");
    setting_set("acct.last", "ada@example.org");
    signin_finish(answer("grace@example.org"), 200);
    EXPECT_FALSE(exists("late"));
}

// Each answer lacks one of the three members, has it empty, gives the id as a number, or is not
// JSON at all. An address that differs from acct.last is used where there is one, so a tidy-up
// that ran before the check would show.
TEST_F(SigninAnswer, IncompleteAnswersSignNobodyIn) {
    fill_workspace();
    setting_set("acct.last", "ada@example.org");
    const std::string secret = std::string(64, 'a');
    const std::string answers[] = {
        R"({"device_secret":")" + secret + R"(","email":"grace@example.org"})",
        R"({"device_id":"","device_secret":")" + secret + R"(","email":"grace@example.org"})",
        R"({"device_id":"dev-1","email":"grace@example.org"})",
        R"({"device_id":"dev-1","device_secret":"","email":"grace@example.org"})",
        R"({"device_id":"dev-1","device_secret":")" + secret + R"("})",
        R"({"device_id":"dev-1","device_secret":")" + secret + R"(","email":""})",
        R"({"device_id":7,"device_secret":")" + secret + R"(","email":"grace@example.org"})",
        "not json",
    };
    for (const auto& body : answers) {
        SCOPED_TRACE(body);
        // Set anew for each answer, so that a change made by one case cannot be hidden by the
        // next.
        state_set("screen", "signin");
        state_set("boot", "done");
        signin_finish(body, 200);
        EXPECT_EQ(state_get("signin.msg"), kIncomplete);
        EXPECT_EQ(tarq::keychain_get("device"), "");
        EXPECT_EQ(state_get("screen"), "signin");
        // Boot is only restarted by a sign-in that succeeds.
        EXPECT_EQ(state_get("boot"), "done");
    }
    // The workspace is checked once at the end, which covers the whole list: one early deletion in
    // any round would still be missing here.
    EXPECT_TRUE(exists("team"));
    EXPECT_EQ(tarq::keychain_get("claude_key"), "value of claude_key");
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
}

TEST_F(SigninAnswer, ASettingsFileWithCrLfLinesKnowsTheSameAccount) {
    fill_workspace();
    workspace().write(".tarq/settings.txt", "theme=Light\r\nacct.last=ada@example.org\r\n");
    signin_finish(answer("ada@example.org"), 200);
    EXPECT_TRUE(exists("team"));
    EXPECT_TRUE(exists("linked-team"));
    EXPECT_EQ(tarq::keychain_get("claude_key"), "value of claude_key");
    EXPECT_EQ(read_file(workspace().at(".tarq/settings.txt")), "theme=Light\nacct.last=ada@example.org\n");
}

// The members are all present here, but hold characters or lengths that are refused. Values are
// not repaired: an address with a trailing space is turned down, not trimmed.
TEST_F(SigninAnswer, AnswersWithUnusableAddressesOrTokensStoreAndDeleteNothing) {
    fill_workspace();
    setting_set("acct.last", "ada@example.org");
    const std::string secret(64, 'a');
    // The members as JSON string contents, escapes and all.
    const auto with = [](const std::string& id, const std::string& secret_text, const std::string& email) {
        return R"({"device_id":")" + id + R"(","device_secret":")" + secret_text + R"(","email":")" + email + R"("})";
    };
    // The addresses cover control characters at either end, the separators U+0085 and U+2028, a
    // missing @ and a length of 412 characters. Ids and secrets are held to a stricter rule: a
    // space or an accented letter is enough to refuse them, and so is a secret of 600 characters.
    const std::string answers[] = {
        // addresses
        with("dev-1", secret, R"(ada@example.org\u0001)"),
        with("dev-1", secret, R"(ada@example.org\n)"),
        with("dev-1", secret, R"(ada@example.org\r)"),
        with("dev-1", secret, R"(ada@example.org\t)"),
        with("dev-1", secret, R"(ada@example.org\u007f)"),
        with("dev-1", secret, R"(ada@example.org\u0085)"),
        with("dev-1", secret, R"(ada@example.org\u2028)"),
        with("dev-1", secret, "ada@example.org "),
        with("dev-1", secret, R"(\u0000ada@example.org)"),
        with("dev-1", secret, "ada.example.org"),
        with("dev-1", secret, std::string(400, 'a') + "@example.org"),
        // device ids and secrets
        with("dev 1", secret, "ada@example.org"),
        with(R"(dev-1\n)", secret, "ada@example.org"),
        with("dév-1", secret, "ada@example.org"),
        with("dev-1", secret + " ", "ada@example.org"),
        with("dev-1", secret + R"(\u0000)", "ada@example.org"),
        with("dev-1", std::string(600, 'a'), "ada@example.org"),
    };
    for (const std::string& body : answers) {
        SCOPED_TRACE(body);
        state_set("screen", "signin");
        signin_finish(body, 200);
        EXPECT_EQ(state_get("signin.msg"), kIncomplete);
        EXPECT_EQ(tarq::keychain_get("device"), "");
        EXPECT_EQ(state_get("screen"), "signin");
    }
    EXPECT_TRUE(exists("team"));
    EXPECT_TRUE(exists("linked-team"));
    EXPECT_EQ(tarq::keychain_get("claude_key"), "value of claude_key");
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
    // The settings file is unchanged on disk too, so no refused address was ever saved.
    EXPECT_EQ(read_file(workspace().at(".tarq/settings.txt")), "acct.last=ada@example.org\n");
    // A plain answer still signs in: an address may hold any other printable character.
    signin_finish(with("dev-1", secret, "ada+studio@exämple.org"), 200);
    // The same helper and secret now give a success, so the refusals above came from the values.
    // The ä is allowed in an address, although the é in a device id was not.
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(setting_get("acct.last"), "ada+studio@exämple.org");
}

// Deleting the folders is only half of the switch. Tabs, edit buffers, the current file and
// project and the assistant's references must let go of them as well, or a later save could bring
// the folder back.
TEST_F(SigninAnswer, TheSwitchClosesEverythingOfTheRemovedProjects) {
    fill_workspace();
    setting_set("acct.last", "ada@example.org");
    open_file("mine/main.tq");
    // Opened last, so the file that is about to vanish is also the current one.
    open_file("team/main.tq");
    // An unsaved edit, the thing most likely to recreate team/ if closing the tab were to save it.
    state_set(buf_key("team/main.tq"), "edited under the older account");
    state_set("ai.file", "team/main.tq");
    state_set("ai.proj", "team");
    signin_finish(answer("grace@example.org"), 200);
    EXPECT_EQ(tabs_list(), std::vector<tarq::Text>{"mine/main.tq"});
    EXPECT_EQ(state_get(buf_key("team/main.tq")), "");
    // The remaining tab takes over, and proj follows it to the folder of that file.
    EXPECT_EQ(state_get("file"), "mine/main.tq");
    EXPECT_EQ(state_get("proj"), "mine");
    EXPECT_EQ(state_get("selected"), "");
    EXPECT_EQ(state_get("ai.file"), "");
    EXPECT_EQ(state_get("ai.proj"), "");
    EXPECT_FALSE(exists("team")); // and the edits were not written back into a new folder

    // With only the removed project's file open, nothing is open afterwards.
    workspace().write("team/main.tq", "shared");
    // The first switch deleted the project, so it is built again with its space id.
    workspace().write("team/.tarq/space.txt", "sp-1\n");
    setting_set("acct.last", "grace@example.org");
    // Closes the tabs of the local project, so no other tab is left to take over.
    tabs_drop("mine");
    open_file("team/main.tq");
    signin_finish(answer("ada@example.org"), 200);
    EXPECT_TRUE(tabs_list().empty());
    EXPECT_EQ(state_get("file"), "");
    EXPECT_EQ(state_get("proj"), "");
}

// The status is judged before the body. With 401 the error sentence is shown, and with status 0,
// meaning that no answer came, even a complete body signs nobody in.
TEST_F(SigninAnswer, ARefusedAnswerOnlySetsTheMessage) {
    state_set("screen", "signin");
    signin_finish(R"({"error":"That code didn't work — check it or ask for a new one."})", 401);
    EXPECT_EQ(state_get("signin.msg"), kWrongCode);
    signin_finish(answer("ada@example.org"), 0);
    EXPECT_TRUE(state_get("signin.msg").starts_with("Can't reach Tarq right now"));
    EXPECT_EQ(tarq::keychain_get("device"), "");
    EXPECT_EQ(state_get("screen"), "signin");
    EXPECT_EQ(setting_get("acct.last"), "");
}

// The record must be stored before anything is tidied. The answer names another account, so with
// the opposite order a failing store would cost the user projects and keys without a sign-in to
// show for it.
TEST_F(SigninAnswer, ARecordTheSecretStoreCannotTakeIsAFailedSignIn) {
    fill_workspace();
    setting_set("acct.last", "ada@example.org");
    // A configuration folder that is not absolute is one the store refuses to keep secrets in.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    // Makes the store start over, so that it works with the folder set just above and not with
    // what it settled on before.
    tarq::keychain_reset_for_tests();
    state_set("screen", "signin");
    signin_finish(answer("grace@example.org"), 200);
    // The sentence names the failing call; the detail after it is left open.
    EXPECT_TRUE(state_get("signin.msg").starts_with("This computer couldn't keep the sign-in (keychain_set: "))
        << state_get("signin.msg");
    EXPECT_EQ(state_get("screen"), "signin");
    // Still there although the account differs, which shows that the tidy-up never began.
    EXPECT_TRUE(exists("team"));
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
}

} // namespace
