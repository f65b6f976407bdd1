// Google sign-in: the proof key and the authorization address, the start, the browser's return to
// the listener, and whole sign-ins through a browser stand-in (the follow-mode opener) against the
// local Core's authorization page.
#include "studio/account/account.h"

#include "studio/account/device.h"

#include "tests/studio/account/account_fixture.h"
#include "tests/studio/account/raw_client.h"
#include "tests/support/recording_opener.h"
#include "tests/support/support.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/listen.h"
#include "runtime/numbers.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/url.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// Drives Google sign-in from the proof key to the stored account. signin_google_begin leaves its
// keys in "g.verifier", "g.state" and "g.redirect" and opens the browser at an address built from
// them; signin_google_receive must then be called over and over to take the browser's return and
// answer it. A return with the right state ends the wait, and its code goes to the Core together
// with the verifier. The tests follow this through "signin.step", "signin.msg" and "screen", and
// through what the Core received.
const char* const kWaiting = "Finish signing in with Google in your browser…";
const char* const kCancelled = "Google sign-in was cancelled.";
// Compared whole with the end of the answer or with the page body, so a change to either sentence
// or to the page around it shows up.
const std::string kAllSetPage = google_answer_page("All set — you can close this tab and go back to Tarq Studio.");
const std::string kCancelledPage = google_answer_page("Sign-in was cancelled — go back to Tarq Studio.");

// The base64url alphabet without "=": text of these characters goes into a query unescaped.
bool is_url_safe(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

std::uint16_t redirect_port() {
    return static_cast<std::uint16_t>(tarq::text_to_int_or(state_get("g.redirect").substr(17), 0));
}

// ---- proof key and address ----

TEST(GoogleProofKey, VerifierChallengeAndStateHaveTheirForms) {
    // 48 bytes make exactly 64 base64 characters with no padding, and a SHA-256 digest of 32 bytes
    // makes 43 once the "=" is dropped. The 0xff bytes encode to the last symbol of the alphabet,
    // which is "/" in plain base64 and has to be "_" here.
    for (const std::string& bytes : {std::string(48, '\0'), std::string(48, '\xff'), tarq::random_bytes(48)}) {
        std::string verifier = google_verifier(bytes);
        EXPECT_EQ(verifier.size(), 64u);
        EXPECT_TRUE(is_url_safe(verifier)) << verifier;
        std::string challenge = google_challenge(verifier);
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_TRUE(is_url_safe(challenge)) << challenge;
    }
    // RFC 7636, appendix B.
    const unsigned char octets[] = {116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186,
                                    22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121};
    // The length is passed along because the octets are no C string. They are 32 rather than 48,
    // so the verifier here has 43 characters.
    std::string verifier = google_verifier(std::string(reinterpret_cast<const char*>(octets), sizeof octets));
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(google_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Uses fixed inputs so that the address can be compared as one string, escapes included: ":" and
// "/" of the redirect become %3A and %2F, and the space in the scope becomes %20.
TEST(GoogleProofKey, TheAddressHasItsEightMembersInOrder) {
    std::string verifier = google_verifier(std::string(48, '\x01'));
    // Three bytes of 0x01 split into the 6-bit values 0, 16, 4 and 1, which are "AQEB"; 48 bytes
    // repeat that 16 times.
    EXPECT_EQ(verifier, "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB");
    std::string url = google_auth_url("https://accounts.google.com/o/oauth2/v2/auth", "123-ab.apps.googleusercontent.com",
                                      "http://127.0.0.1:51234", google_challenge(verifier),
                                      "00112233445566778899aabbccddeeff");
    EXPECT_EQ(url, "https://accounts.google.com/o/oauth2/v2/auth?client_id=123-ab.apps.googleusercontent.com"
                   "&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234&response_type=code&scope=openid%20email"
                   "&code_challenge=" + google_challenge(verifier)
                       + "&code_challenge_method=S256&state=00112233445566778899aabbccddeeff&prompt=select_account");
}

// ---- start and return ----

class GoogleSignin : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // Emptied so that keys left by an earlier test cannot pass for those of a new start.
        for (const char* key : {"g.verifier", "g.state", "g.redirect"})
            state_set(key, "");
        // An empty address means no account is chosen ahead, and an empty mode is the ordinary
        // return. Tests that need another outcome post again before they start.
        core().post("/test/google", R"({"email":"","mode":""})");
    }
    // A failed ASSERT leaves the test body early, so the listener is closed here and not only at
    // the end of a test.
    void TearDown() override {
        signin_google_cancel();
        AccountTest::TearDown();
    }

    // Runs the page's per-frame poll until the wait ends or time runs out.
    static void receive_until_done(double seconds = 60) {
        // Measured on the steady clock, so a change of the system time can neither cut the wait
        // short nor stretch it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Running out of time reports nothing here; the caller's checks of the step and message
        // have to catch it.
        while (state_get("signin.step") == "google" && std::chrono::steady_clock::now() < deadline) {
            signin_google_receive();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Initialized with the fixture object, hence before SetUp and before any start could read the
    // variable. The address points at the local Core instead of Google.
    ScopedEnv m_auth_url{"TARQ_GOOGLE_AUTH_URL", core().url() + "/o/oauth2/v2/auth"};
};

// Takes the keys from state, rebuilds the address with google_auth_url and expects the browser to
// have been given exactly that.
TEST_F(GoogleSignin, StartOpensTheAddressOfItsOwnKeysAndWaits) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    signin_google_begin();
    std::string verifier = state_get("g.verifier"), state = state_get("g.state"), redirect = state_get("g.redirect");
    EXPECT_EQ(verifier.size(), 64u);
    EXPECT_TRUE(is_url_safe(verifier));
    EXPECT_EQ(state.size(), 32u);
    EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:"));
    EXPECT_NE(redirect_port(), 0);
    // Rebuilding the address from the parsed port shows that nothing follows the port, not even a
    // slash.
    EXPECT_EQ(redirect, "http://127.0.0.1:" + tarq::int_to_text(redirect_port()));
    EXPECT_EQ(state_get("signin.step"), "google");
    EXPECT_EQ(state_get("signin.msg"), kWaiting);
    auto opened = opener.wait_for(1);
    ASSERT_EQ(opened.size(), 1u);
    // Read back from the opened address, so the test depends on there being a client id but not on
    // which one.
    std::string client_id = tarq::url_query_param(opened[0], "client_id");
    EXPECT_FALSE(client_id.empty());
    EXPECT_EQ(opened[0], google_auth_url(core().url() + "/o/oauth2/v2/auth", client_id, redirect,
                                         google_challenge(verifier), state));
    // Starting alone asks nothing of the Core; the exchange comes only after the browser's return.
    EXPECT_TRUE(core().received().empty());
}

// Three strays come first: a wrong state, a missing state and an unrelated path. Each gets the
// cancelled page while step, message and listener stay as they were.
TEST_F(GoogleSignin, AnotherStateIsAnsweredAndIgnoredTheRightOneEndsTheWait) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    signin_google_begin();
    std::uint16_t port = redirect_port();
    for (std::string target : {"/?state=0000&code=abc", "/?code=abc", "/robots.txt"}) {
        SCOPED_TRACE(target);
        RawClient stray(port);
        stray.send("GET " + target + " HTTP/1.1\r\n\r\n");
        std::optional<std::string> answer;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Receiving and reading alternate on one thread, because the answer is only written inside
        // signin_google_receive. The 0.02 s read also serves as the pause between polls.
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            signin_google_receive();
            answer = stray.read_to_close(0.02);
        }
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->ends_with("\r\n\r\n" + kCancelledPage)) << *answer;
        EXPECT_EQ(state_get("signin.step"), "google");
        EXPECT_EQ(state_get("signin.msg"), kWaiting);
        EXPECT_TRUE(tarq::listen_slot_open());
    }
    RawClient browser(port);
    browser.send("GET /?state=" + state_get("g.state") + "&code=4%2Fnot-issued HTTP/1.1\r\n\r\n");
    // The browser's answer waits in its socket meanwhile, so it can be read after the wait has
    // ended.
    receive_until_done();
    auto answer = browser.read_to_close(30);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ends_with("\r\n\r\n" + kAllSetPage)) << *answer;
    EXPECT_EQ(state_get("signin.step"), "");
    // The Core didn't issue that code: its refusal is the message.
    auto received = core().received();
    // One request in all: none of the strays led to an exchange. Its code reads "4/not-issued",
    // decoded from the "4%2F" that was sent.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/v1/auth/google");
    EXPECT_EQ(tarq::json_text(received[0].body, "code"), "4/not-issued");
    EXPECT_EQ(state_get("signin.msg"), "That Google sign-in has expired — please try again.");
    EXPECT_FALSE(tarq::listen_slot_open());
    RawClient late(port);
    EXPECT_FALSE(late.connected());
    EXPECT_EQ(late.error(), ECONNREFUSED);
}

// Each row sets how the local authorization page sends the browser back, then checks the page
// shown, the state left behind and whether the Core was asked for an exchange.
TEST_F(GoogleSignin, TheBrowsersWayBackDecidesTheOutcome) {
    struct Case {
        const char* mode;
        std::string page;      // what the browser ends on
        const char* step;      // after the return
        const char* message;   // nullptr: signed in
        bool exchanged;        // "/v1/auth/google" was asked
    } cases[] = {
        {"", kAllSetPage, "", nullptr, true},
        {"encoded", kAllSetPage, "", nullptr, true},
        {"deny", kCancelledPage, "", kCancelled, false},
        // A stranger's state ends nothing: the wait goes on until Cancel.
        {"wrong_state", kCancelledPage, "google", kWaiting, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        core().clear_log();
        // A row that signs in leaves a keychain entry and the "main" screen, which would spoil the
        // checks of the rows after it.
        tarq::keychain_delete(device_entry_name());
        state_set("screen", "signin");
        state_set("signin.step", "");
        core().post("/test/google", "{\"email\":\"Ada@Example.org\",\"mode\":\"" + std::string(c.mode) + "\"}");
        RecordingOpener opener(RecordingOpener::Scope::ThisProcess, RecordingOpener::Mode::Follow);
        signin_google_begin();
        // Taken before polling, to be compared later with the body the Core received.
        std::string verifier = state_get("g.verifier"), redirect = state_get("g.redirect");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits for the browser's page and not for the end of the step, since the wrong_state row
        // stays in "google". The checks below poll no further, so they count on the receive call
        // that answered the browser having finished the exchange too.
        while (opener.pages().empty() && std::chrono::steady_clock::now() < deadline) {
            signin_google_receive();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto pages = opener.pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].status, 200);
        EXPECT_EQ(pages[0].body, c.page);
        EXPECT_TRUE(pages[0].url.starts_with(redirect + "/?")) << pages[0].url;
        EXPECT_EQ(state_get("signin.step"), c.step);
        auto received = core().received();
        // The log counts neither the /test/google post nor the browser's visit to the
        // authorization page, so a denied sign-in shows 0 requests.
        ASSERT_EQ(received.size(), c.exchanged ? 1u : 0u) << core().received_paths();
        if (!c.message) {
            EXPECT_EQ(state_get("signin.msg"), "");
            EXPECT_EQ(state_get("screen"), "main");
            EXPECT_EQ(tarq::json_text(tarq::keychain_get(device_entry_name()), "email"), "ada@example.org");
            EXPECT_EQ(received[0].path, "/v1/auth/google");
            EXPECT_EQ(received[0].status, 200);
            const std::string& body = received[0].body;
            std::string code = tarq::json_text(body, "code");
            // Compares the whole body, so the order of members counts and an extra one would fail.
            // The verifier and redirect must be the ones this start made, or the exchange would
            // not match the address that was opened.
            EXPECT_EQ(body, "{" + tarq::json_pair("code", code) + "," + tarq::json_pair("code_verifier", verifier) + ","
                                + tarq::json_pair("redirect_uri", redirect)
                                + ",\"device_name\":\"Tarq Studio on linux\"}");
            // Percent-decoded on the way: the Core knows the code as it made it.
            EXPECT_EQ(std::string(c.mode) == "encoded", code.ends_with("+x/y=z&")) << code;
        } else {
            EXPECT_EQ(state_get("signin.msg"), c.message);
            EXPECT_EQ(state_get("screen"), "signin");
            EXPECT_EQ(tarq::keychain_get(device_entry_name()), "");
        }
        // The wrong_state row is still listening at this point; the next row needs a fresh start.
        signin_google_cancel();
    }
}

// Nothing polls before the cancel, so the first sign-in is dropped while the browser still stands
// at the chooser.
TEST_F(GoogleSignin, CancelThenStartAgainTakesANewPortAndKeys) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess, RecordingOpener::Mode::Follow);
    signin_google_begin();
    // No account chosen ahead: the browser shows the chooser and waits there.
    auto pages = opener.wait_for_pages(1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].body.find("tarq_account"), std::string::npos) << pages[0].body;
    std::uint16_t first_port = redirect_port();
    std::string first_verifier = state_get("g.verifier"), first_state = state_get("g.state");
    // What the page's Cancel does.
    signin_google_cancel();
    EXPECT_EQ(state_get("signin.step"), "");
    EXPECT_EQ(state_get("signin.msg"), "");
    EXPECT_FALSE(tarq::listen_slot_open());
    RawClient old_browser(first_port);
    EXPECT_FALSE(old_browser.connected());

    core().post("/test/google", R"({"email":"bob@example.org"})");
    signin_google_begin();
    // A late return from the first browser must not reach the second sign-in, so port, verifier
    // and state all have to differ.
    EXPECT_NE(redirect_port(), first_port);
    EXPECT_NE(state_get("g.verifier"), first_verifier);
    EXPECT_NE(state_get("g.state"), first_state);
    // Tried again with the second listener running: the old port must stay closed, not just be
    // closed for a moment.
    RawClient refused(first_port);
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(refused.error(), ECONNREFUSED);
    receive_until_done();
    EXPECT_EQ(state_get("screen"), "main");
    EXPECT_EQ(tarq::json_text(tarq::keychain_get(device_entry_name()), "email"), "bob@example.org");
    EXPECT_EQ(opener.wait_for_pages(2).size(), 2u);
}

// With every descriptor taken there is no socket for the listener: the start card stays with a way out.
TEST_F(GoogleSignin, NoLocalPortLeavesTheStartCardWithAMessage) {
    RecordingOpener opener(RecordingOpener::Scope::ThisProcess);
    // The descriptor limit is lowered in a child process, so the test run itself keeps its files
    // and sockets.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // dup returns the lowest free number, and closing it frees it again. With 0 to 6 in use it
        // gives 7, and a limit of 7 allows only 0 to 6, so the next socket fails.
        int lowest_free = dup(0);
        close(lowest_free);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &limit);
        // gtest failures in the child would not reach the parent, so each failed check sets a bit
        // of the exit status: 5 means a wrong message (1) and an open listener (4).
        int result = 0;
        try {
            signin_google_begin();
            if (state_get("signin.msg")
                != "Studio couldn't open a local port for Google sign-in — use the e-mail code instead.")
                result |= 1;
            if (state_get("signin.step") != "" || state_get("g.state") != "" || state_get("g.verifier") != "")
                result |= 2;
            if (tarq::listen_slot_open())
                result |= 4;
        } catch (...) {
            result |= 8;
        }
        // Leaves at once, without running destructors or the rest of the test program a second
        // time in the child.
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(opener.opened().empty());
}

} // namespace
