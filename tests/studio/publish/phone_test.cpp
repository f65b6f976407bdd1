// The phone build in-process against a real local Core: the chain of the two builds, the saved
// Android file and where it may not be written, the hosting rules, failures; and the QR picture.
#include "studio/publish/pages.h"
#include "studio/publish/publish.h"

#include "studio/account/account.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::LocalCore;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// The first test expects this text again in its JSON form, with \n and quotes escaped, so the two
// must change together.
constexpr const char* kHello = "fn main():\n    print(\"hi\")\n";

// phone_build_begin starts a build and phone_build_step, called over and over, moves it on: the
// phase goes from "web" to "android" and then back to empty. Results are left in the phone.* state
// keys, which the tests read between the phases. The Core serves the whole process, so its hosting
// switch, forced answers and log are reset before each test.
class PhoneBuild : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        keychain_reset_for_tests();
        keychain_set("device", core().device_record("ada@example.com"));
        // The phone.* keys outlast a test. A message or address left from the last one could make
        // a check pass by accident.
        for (const char* key : {"core.token", "core.token_exp", "phone.phase", "phone.proj", "phone.v", "phone.msg",
                                "phone.url", "phone.qr", "phone.apk", "phone.file"})
            state_set(key, "");
        toasts_clear();
        core().post("/test/unforce", "{}");
        core().post("/test/phone_hosting", "{\"on\":true}");
        core().clear_log();
    }
    // One test switches hosting off, and it must be on again for whatever runs next, even when
    // that test fails.
    void TearDown() override { core().post("/test/phone_hosting", "{\"on\":true}"); }
    static LocalCore& core() { return tarq::testing::process_local_core(); }
    // Writes only the kept version, never the working files, so whatever reaches the Core must
    // have been read from the version folder.
    void version(const std::string& project, int n, const std::string& main) const {
        ws.write(project + "/.tarq/versions/v" + std::to_string(n) + "/main.tq", main);
    }
    // Steps until the phase is "until"; false when it never was.
    static bool step_until(const std::string& until) {
        // A limit in real time, because the builds run as jobs against the Core and take as long
        // as they take.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            // Steps before it looks and stops at the first match. The caller can thus check what
            // that very step stored, before the next one changes it.
            phone_build_step();
            if (state_get("phone.phase") == until)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Bodies keep the order in which the Core received them: for one chain the web build comes
    // first and the Android build second.
    static std::vector<std::string> compile_bodies() {
        std::vector<std::string> bodies;
        for (const auto& request : core().received())
            if (request.path == "/v1/compile")
                bodies.push_back(request.body);
        return bodies;
    }
    TempWorkspace ws;
};

TEST_F(PhoneBuild, TheHostedChainStoresTheAddressCodeAndFile) {
    version("hello", 1, "fn main():\n    print(\"one\")\n");
    // The numbers skip 2 and the two sources differ, so the body checked below shows that v3 was
    // read and not v1.
    version("hello", 3, kHello);
    ws.write("hello/.tarq/versions/v3/lib/x.tq", "x = 1\n");
    fs::create_directories(ws.at("hello/.tarq"));
    phone_build_begin("hello", 3);
    // The phase is set by the start itself, before any step.
    EXPECT_EQ(state_get("phone.phase"), "web");
    ASSERT_TRUE(step_until("android"));
    // In the frame that took the web answer.
    EXPECT_TRUE(state_get("phone.url").starts_with("http://127.0.0.1:"));
    // The same id must turn up in the address, in the request's stamp and in the saved file.
    const std::string id = app_id_get("hello").id;
    EXPECT_TRUE(state_get("phone.url").ends_with("/p/" + id + "/")) << state_get("phone.url");
    // The stored code must be large enough for the picture to be drawn.
    EXPECT_GE(qr_picture(state_get("phone.qr")).rows, kQrMinRows);
    // The Android job may or may not have finished by now, so the check cannot ask for either. It
    // only rules out a job that is done and has nothing to show.
    EXPECT_FALSE(job_done("phoneapk") && job_result("phoneapk").empty());
    ASSERT_TRUE(step_until(""));

    const auto bodies = compile_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The whole body is compared, so the order counts: files go by path, with "lib/x.tq" before
    // "main.tq", followed by the other members.
    EXPECT_EQ(bodies[0], "{\"files\":{\"lib/x.tq\":\"x = 1\\n\",\"main.tq\":\"fn main():\\n    print(\\\"hi\\\")\\n\"},"
                         "\"main\":\"main.tq\",\"app\":\"hello\",\"target\":\"phone-web\",\"stamp\":{\"app_id\":\"" +
                             id + "\"},\"publish\":true}");
    EXPECT_EQ(json_text(bodies[1], "target"), "android");
    // Kept relative to the workspace, with the project's folder in front.
    EXPECT_EQ(state_get("phone.file"), "hello/Phone app/hello.apk");
    // The stand-in's Android file names the app and its id.
    EXPECT_EQ(read_file(ws.at("hello/Phone app/hello.apk")),
              "Android app hello (" + id + "), built by the local Tarq Core.\n");
    EXPECT_TRUE(state_get("phone.apk").ends_with("/hello.apk"));
    EXPECT_EQ(state_get("phone.msg"), "");
    const auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0], icon("share") + "  hello v3 is ready for phones");

    // A second build overwrites the file.
    version("hello", 4, "fn main():\n    print(\"four\")\n");
    // Replaces the file from the first build with known text, so a build that left the file alone
    // would be noticed.
    ws.write("hello/Phone app/hello.apk", "old");
    phone_build_begin("hello", 4);
    ASSERT_TRUE(step_until("android"));
    ASSERT_TRUE(step_until(""));
    EXPECT_NE(read_file(ws.at("hello/Phone app/hello.apk")), "old");
}

TEST_F(PhoneBuild, WithoutHostingTheFileIsSavedAndTheMessageSaysSo) {
    core().post("/test/phone_hosting", "{\"on\":false}");
    version("hello", 1, kHello);
    phone_build_begin("hello", 1);
    // The chain reaches the Android build without hosting too; only the address and the code stay
    // empty.
    ASSERT_TRUE(step_until("android"));
    EXPECT_EQ(state_get("phone.url"), "");
    EXPECT_EQ(state_get("phone.qr"), "");
    ASSERT_TRUE(step_until(""));
    EXPECT_TRUE(fs::is_regular_file(ws.at("hello/Phone app/hello.apk")));
    // The file is on disk, but there is no download address to give out without hosting.
    EXPECT_EQ(state_get("phone.apk"), "");
    EXPECT_EQ(state_get("phone.msg"),
              "The Android app file is saved in the project's \"Phone app\" folder — send it to an Android phone and "
              "tap it to install.\n\nThe iPhone (Home Screen) version needs Tarq's app hosting, which is being switched "
              "on. Try Put on your phone again soon.");
    // The ready toast belongs to a hosted build; here the message alone tells the user what
    // happened.
    EXPECT_TRUE(toast_texts().empty());
}

TEST_F(PhoneBuild, FailuresEndTheChainWithTheirSentence) {
    version("hello", 1, kHello);
    version("bad", 1, "fn main(:\n");
    phone_build_begin("bad", 1);
    // Waiting for the empty phase would also pass over an "android" phase unseen, so it takes the
    // request count below to show that the chain stopped after the web build.
    ASSERT_TRUE(step_until(""));
    EXPECT_TRUE(state_get("phone.msg").starts_with("Tarq found problems building it for phones:\n\n"))
        << state_get("phone.msg");
    EXPECT_EQ(compile_bodies().size(), 1u) << "no Android build after a failed web build";

    // The Android build failing clears the phase.
    core().clear_log();
    // Forced answers are used up in order: the first goes to the web build, the second to the
    // Android build. "hosting" is text, not a JSON boolean.
    core().force("/v1/compile", 200, "{\"ok\":true,\"hosting\":\"false\"}");
    core().force("/v1/compile", 500, "{\"error\":\"down\"}");
    phone_build_begin("hello", 1);
    ASSERT_TRUE(step_until("android"));
    ASSERT_TRUE(step_until(""));
    EXPECT_TRUE(state_get("phone.msg").starts_with("Not built for phones: ")) << state_get("phone.msg");
    // The folder is not made when the build brings no file to save.
    EXPECT_FALSE(fs::exists(ws.at("hello/Phone app")));
}

TEST_F(PhoneBuild, MalformedAnswersShowNoAddressOrPicture) {
    // An address must be a string, so 5 gives none. The code must be a list of strings, joined by
    // commas: ["11","01"] becomes "11,01", while a plain string or a list with one number in it
    // gives nothing. In the last case the first row is 1"1,0; the quote and the comma are dropped,
    // leaving "110", so a comma only ever separates rows.
    struct Case {
        const char* web;
        const char* url;
        const char* qr;
    } cases[] = {
        {R"({"ok":true,"hosting":"true","url":5,"qr":["11","01"]})", "", "11,01"},
        {R"({"ok":true,"hosting":"true","url":"http://x/","qr":"111"})", "http://x/", ""},
        {R"({"ok":true,"hosting":"true","url":"http://x/","qr":["11",1]})", "http://x/", ""},
        {R"({"ok":true,"hosting":"true","url":"http://x/","qr":["1\"1,0","01"]})", "http://x/", "110,01"},
    };
    version("hello", 1, kHello);
    for (const Case& c : cases) {
        core().force("/v1/compile", 200, c.web);
        // This text does not decode, so saving fails after the web answer was good. The address
        // beside it is still stored.
        core().force("/v1/compile", 200, R"({"ok":true,"hosting":"true","apk":"not base64!","apk_url":"u"})");
        phone_build_begin("hello", 1);
        ASSERT_TRUE(step_until("android"));
        EXPECT_EQ(state_get("phone.url"), c.url) << c.web;
        EXPECT_EQ(state_get("phone.qr"), c.qr) << c.web;
        ASSERT_TRUE(step_until(""));
        EXPECT_TRUE(state_get("phone.msg").starts_with("The Android app file couldn't be saved: ")) << state_get("phone.msg");
        EXPECT_EQ(state_get("phone.file"), "");
        EXPECT_EQ(state_get("phone.apk"), "u") << "the hosting branch still runs";
    }
}

TEST_F(PhoneBuild, APhoneAppFolderThatIsALinkOrAFileGetsNothingWritten) {
    version("hello", 1, kHello);
    fs::create_directories(ws.at("elsewhere"));
    // The version was written first, so the folder "hello" exists and can hold the link.
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("hello/Phone app"));
    phone_build_begin("hello", 1);
    ASSERT_TRUE(step_until("android"));
    ASSERT_TRUE(step_until(""));
    // Nothing may land in the link's target, and the message must say that saving failed.
    EXPECT_TRUE(fs::is_empty(ws.at("elsewhere")));
    EXPECT_EQ(state_get("phone.file"), "");
    EXPECT_TRUE(state_get("phone.msg").starts_with("The Android app file couldn't be saved: ")) << state_get("phone.msg");

    // Removes the link itself and leaves its target alone, which frees the name for a plain file.
    fs::remove(ws.at("hello/Phone app"));
    ws.write("hello/Phone app", "a file");
    phone_build_begin("hello", 1);
    ASSERT_TRUE(step_until("android"));
    ASSERT_TRUE(step_until(""));
    // The file in the folder's place is neither replaced nor changed.
    EXPECT_EQ(read_file(ws.at("hello/Phone app")), "a file");
    EXPECT_EQ(state_get("phone.file"), "");
    EXPECT_TRUE(state_get("phone.msg").starts_with("The Android app file couldn't be saved: ")) << state_get("phone.msg");
}

TEST_F(PhoneBuild, AStartForAnotherProjectNeverReadsTheOldAnswers) {
    version("slow", 1, "# stand-in: sleep 0\nfn main():\n    print(1)\n");
    version("hello", 1, kHello);
    phone_build_begin("slow", 1);
    // Starts before any step has run, so the first project's web build may still be under way. The
    // phone.* keys are shared by all projects, so an answer meant for "slow" must not be taken for
    // "hello".
    phone_build_begin("hello", 1);
    ASSERT_TRUE(step_until("android"));
    ASSERT_TRUE(step_until(""));
    EXPECT_EQ(state_get("phone.file"), "hello/Phone app/hello.apk");
    // No Android file was saved for the project whose build was replaced.
    EXPECT_FALSE(fs::exists(ws.at("slow/Phone app")));
}

TEST(QrPicture, ModulesAreFiveByFiveInsideAQuietZone) {
    const QrPicture p = qr_picture("110,011");
    // Two rows and two quiet modules on each side make 6 modules of 5 pixels, so the side is 30
    // and there are 900 values.
    ASSERT_EQ(p.side, 30);
    ASSERT_EQ(p.values.size(), 900u);
    // Row "110", "011" and a quiet zone of 2 modules: module (i, j) is dark exactly where a "1" is.
    for (std::int64_t y = 0; y < 30; ++y)
        for (std::int64_t x = 0; x < 30; ++x) {
            // Pixels 0 to 4 give -2, in the quiet zone, and pixels 10 to 14 give module 0. The
            // rows have three characters but n is 2, so the last "1" of "011" would be module 2
            // and must stay light.
            const std::int64_t i = y / 5 - 2, j = x / 5 - 2;
            const bool dark = (i == 0 && (j == 0 || j == 1)) || (i == 1 && j == 1);
            EXPECT_EQ(p.values[static_cast<std::size_t>(y * 30 + x)], dark ? 0.0 : 1.0) << x << "," << y;
        }
    // A short row reads light past its end; only the first n characters of a row count.
    const QrPicture short_row = qr_picture("1,111");
    // Pixel row 12 is module row 0 and pixel column 17 is module column 1. The first row has only
    // one character, so that place is light.
    EXPECT_EQ(short_row.values[static_cast<std::size_t>(12 * short_row.side + 17)], 1.0);
    EXPECT_EQ(short_row.values[static_cast<std::size_t>(17 * short_row.side + 27)], 1.0) << "third column is past n";

    // The side is the rows plus 4 quiet modules, times 5: 24 gives 120, 25 gives 125 and 29 gives
    // 145.
    struct Case {
        std::size_t rows;
        std::int64_t side;
    } cases[] = {{20, 120}, {21, 125}, {25, 145}};
    for (const Case& c : cases) {
        std::string joined;
        // Builds a square of dark modules; the comma goes before each row but the first, so no
        // empty row is added.
        for (std::size_t r = 0; r < c.rows; ++r)
            joined += (r ? "," : "") + std::string(c.rows, '1');
        const QrPicture q = qr_picture(joined);
        EXPECT_EQ(q.side, c.side);
        // The picture of 20 rows is still worked out with its side; comparing rows with kQrMinRows
        // is what tells whether to draw it.
        EXPECT_EQ(q.rows >= kQrMinRows, c.rows >= 21) << "fewer than 21 rows draw nothing";
    }
    // Empty text means no rows at all, not one empty row.
    EXPECT_EQ(qr_picture("").rows, 0u);
}

} // namespace
