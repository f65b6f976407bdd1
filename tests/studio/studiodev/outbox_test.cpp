// The developer outbox against the local Core: one step a frame, the report in order, the size
// limit, files gone before their turn, and every outcome of an upload answer.
#include "tests/studio/studiodev/developer.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/paths.h"

#include <filesystem>
#include <fstream>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Runs a send of the outbox frame by frame and checks what it leaves in the process state and at
// the Core. A start puts the file names into "se.ob"; dev_step works through them, "se.ob.i" and
// "se.ob.phase" tell how far it is, and the report is kept in "se.ob.res". An empty "se.ob" means
// that no send is running, so send_all steps until then and the tests read the final "output".
class Outbox : public DeveloperTest {
protected:
    void SetUp() override {
        DeveloperTest::SetUp();
        sign_in_as("developer");
        core().post("/test/studio_uploads", "{\"quota\":false}");
    }
    std::string folder() const { return m_workspace.at("Developer outbox"); }
    void put(const std::string& name, const std::string& content) const { m_workspace.write("Developer outbox/" + name, content); }
    // Frames until the send ends: each "Sending …" status in order.
    std::vector<std::string> send_all() {
        std::vector<std::string> sending;
        // Bounded at 100 frames, so a send that never ends fails the check below instead of
        // hanging the test. A file can keep the same status for more than one frame, so a repeat
        // of the last line is not stored.
        for (int i = 0; i < 100 && !state_get("se.ob").empty(); ++i) {
            dev_step();
            const std::string output = state_get("output");
            if (output.starts_with("Sending ") && (sending.empty() || sending.back() != output))
                sending.push_back(output);
            // Without the wait a frame could find its upload unfinished, and the number of frames
            // would depend on timing.
            wait_for_job("se-ob");
        }
        EXPECT_EQ(state_get("se.ob"), "");
        return sending;
    }
};

TEST_F(Outbox, SendsEachFileInTurnAndReportsInOrder) {
    put("a", "1-send");
    put("b", "2-send");
    put("c", "3-send");
    put(".hidden", "no");
    fs::create_directories(folder() + "/sub");
    developer_outbox_start();
    // Ordinary, visible files are queued; .hidden and the folder sub are left out. The list is
    // joined by newlines with none at its end.
    EXPECT_EQ(state_get("se.ob"), "a\nb\nc");
    EXPECT_EQ(send_all(), (std::vector<std::string>{"Sending a (1 of 3)…", "Sending b (2 of 3)…", "Sending c (3 of 3)…"}));
    EXPECT_EQ(state_get("output"), "Developer outbox → the owner:\n  - a: sent\n  - b: sent\n  - c: sent\n");
    EXPECT_EQ(state_get("se.ob.res"), "  - a: sent\n  - b: sent\n  - c: sent\n");
    const std::string uploads = core().post("/test/studio_uploads");
    EXPECT_NE(uploads.find(tarq::json_pair("name", "c") + "," + tarq::json_pair("email", "dev@example.com") + ","
                           + tarq::json_pair("b64", "My1zZW5k")),
              std::string::npos)
        << uploads;

    // Again: the Core knows the bytes; a changed file of a kept name is kept beside it.
    put("c", "changed");
    developer_outbox_start();
    // The start itself empties the old report; otherwise the three lines of the first send would
    // stand before the new ones.
    EXPECT_EQ(state_get("se.ob.res"), "");
    send_all();
    EXPECT_EQ(state_get("output"), "Developer outbox → the owner:\n  - a: already there (same file)\n"
                                   "  - b: already there (same file)\n  - c: sent as c (2)\n");
}

TEST_F(Outbox, SevenMillionBytesAreSentAndOneMoreIsTooBig) {
    put("exact.bin", std::string(7'000'000, 'x'));
    // The limit is inclusive: 7,000,000 bytes pass and 7,000,001 don't. The refused file gets its
    // own line and the send still ends normally.
    put("over.bin", std::string(7'000'001, 'x'));
    developer_outbox_start();
    send_all();
    EXPECT_EQ(state_get("output"),
              "Developer outbox → the owner:\n  - exact.bin: sent\n  - over.bin: too big (7 MB at most per file)\n");
}

TEST_F(Outbox, AFileGoneBeforeItsTurnIsSkippedAndTheMenuMidSendChangesNothing) {
    put("ga", "1-gone");
    put("gb", "2");
    put("gc", "3-gone");
    developer_outbox_start();
    dev_step(); // a's upload starts
    ASSERT_EQ(state_get("se.ob.phase"), "sending");
    // The list was fixed at the start, so gb is found missing only when its turn comes, and gd,
    // added now, is not sent.
    fs::remove(folder() + "/gb");
    put("gd", "4");
    // A second start in mid-send must not rebuild the list or go back to the first file, or ga
    // could be sent twice.
    developer_outbox_start();
    EXPECT_EQ(state_get("se.ob"), "ga\ngb\ngc");
    EXPECT_EQ(state_get("se.ob.i"), "0");
    EXPECT_EQ(state_get("se.ob.phase"), "sending");
    send_all();
    EXPECT_EQ(state_get("output"), "Developer outbox → the owner:\n  - ga: sent\n"
                                   "  - gb: skipped (not an ordinary file any more)\n  - gc: sent\n");
}

TEST_F(Outbox, NothingToSendOrAFolderThatCannotBeUsed) {
    developer_outbox_start();
    EXPECT_EQ(state_get("output"), "Put the files you want to send in " + folder()
                                       + ", then choose Developer ▸ Send Developer outbox again.");
    EXPECT_TRUE(fs::is_directory(folder()));
    put(".only-hidden", "x");
    fs::create_directories(folder() + "/sub");
    TempDir elsewhere;
    tarq::file_write(elsewhere.str() + "/t", "x");
    // A link doesn't count as an ordinary file even when its target is one, so the outbox still
    // has nothing to send.
    fs::create_symlink(elsewhere.str() + "/t", folder() + "/link");
    developer_outbox_start();
    EXPECT_TRUE(state_get("output").starts_with("Put the files you want to send in "));
    EXPECT_EQ(state_get("se.ob"), "");

    fs::remove_all(folder());
    // The linked folder holds the ordinary file t, so it is the link, not an empty folder, that
    // stops the send.
    fs::create_directory_symlink(elsewhere.str(), folder());
    developer_outbox_start();
    EXPECT_EQ(state_get("output"),
              "Developer outbox is a link to another folder, so nothing was sent. Make it an ordinary folder.");
    EXPECT_EQ(state_get("se.ob"), "");
}

TEST_F(Outbox, EveryOutcomeOfAnUploadAnswerForAFileNamedSame) {
    // The file is named like the answer's "same" key, and a value "same" must not be taken for the
    // key: {"name":"same"} gives "sent". The key also counts with the value 1 inside a nested
    // object. A returned name that differs from the sent one gives "sent as". The 409 shows its
    // error text, the other failures their status number, even a 200 that isn't JSON.
    struct Case {
        int status;
        const char* body;
        const char* outcome;
    } cases[] = {
        {200, "{\"same\":true,\"name\":\"same\"}", "already there (same file)"},
        {200, "{\"same\":false,\"name\":\"same\"}", "sent"},
        {200, "{\"name\":\"same\"}", "sent"},
        {200, "{\"name\":\"same (2)\"}", "sent as same (2)"},
        {200, "{\"kept\":{\"same\":1}}", "already there (same file)"},
        {200, "{}", "sent"},
        {409, "{\"error\":\"quota\"}", "not sent — quota"},
        {500, "{}", "not sent (500)"},
        {502, "<html>Bad gateway</html>", "not sent (502)"},
        {200, "same", "not sent (200)"},
    };
    put("same", "bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        core().force("/v1/studio/upload", c.status, c.body);
        developer_outbox_start();
        send_all();
        EXPECT_EQ(state_get("output"), std::string("Developer outbox → the owner:\n  - same: ") + c.outcome + "\n");
    }
}

TEST_F(Outbox, TheLocalCoresQuotaRefusal) {
    put("a", "1-quota");
    core().post("/test/studio_uploads", "{\"quota\":true}");
    developer_outbox_start();
    send_all();
    // The Core keeps the switch until it is set back, so it is turned off as soon as the send is
    // over.
    core().post("/test/studio_uploads", "{\"quota\":false}");
    EXPECT_EQ(state_get("output"), "Developer outbox → the owner:\n  - a: not sent — quota\n");
}

} // namespace
