// The draft's changes since the live version on real folders, with Studio's clock set by the test.
#include "studio/publish/publish.h"
#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace tarq;
using namespace studio;
namespace fs = std::filesystem;

namespace {

// The tests move Studio's clock on from here instead of waiting. The fraction .25 is exact in
// binary, so kNow + 2.0 lies exactly two seconds later and can test the limit itself.
constexpr double kNow = 1700000000.25;

using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

Lines as_lines(const std::vector<Text>& texts) { return Lines(texts.begin(), texts.end()); }

// Each test lays out a project with make(), asks for its changes and compares the lines. State and
// clock outlive a single test, so both are reset before and after.
class DraftChanges : public ::testing::Test {
protected:
    void SetUp() override {
        forget();
        studio_now_set(kNow);
    }
    void TearDown() override {
        forget();
        studio_now_set(std::nullopt);
    }
    // Empties what is kept for "p", so the next draft_changes_get compares the folders again.
    // "chg:p" holds the last answer as joined lines.
    static void forget() {
        for (const char* key : {"lv:p", "lv:p:t", "chg:p", "chg:p:t"})
            state_set(key, "");
    }
    // The project "p" with its draft and, when live is 1 or more, that version's folder and record.
    void make(const Files& draft, const Files& version, std::int64_t live) const {
        // Starts from nothing, or files of the previous case would show up as additions.
        fs::remove_all(ws.at("p"));
        fs::create_directories(ws.at("p"));
        for (const auto& [path, content] : draft)
            ws.write("p/" + path, content);
        // Below 1 there is neither a record nor a version folder, and the version argument is
        // ignored.
        if (live < 1)
            return;
        fs::create_directories(ws.at("p/.tarq/versions/v" + std::to_string(live)));
        for (const auto& [path, content] : version)
            ws.write("p/.tarq/versions/v" + std::to_string(live) + "/" + path, content);
        // The number goes into the record twice, bare and as a string: for 2 it reads "version":2
        // and "v":"2".
        const std::string v = std::to_string(live);
        ws.write("p/.tarq/live.json", R"({"version":)" + v + R"(,"history":[{"v":")" + v + R"(","note":"","when":"1"}]})");
    }
    tarq::testing::TempWorkspace ws;
};

// Lines are ordered by path and not by kind of change: the second case gives "~ a.tq", "+ b.tq",
// "- c.tq".
TEST_F(DraftChanges, LinesInTheirOrder) {
    // The explicit length 12 keeps the zero bytes, at which a plain C string would end. The two
    // differ only in the byte after those zeros, so a comparison that stops at a zero byte or
    // looks only at sizes would miss the change.
    const std::string png_a("\x89PNG\r\n\x1a\n\0\0\xff\x01", 12), png_b("\x89PNG\r\n\x1a\n\0\0\xfe\x01", 12);
    struct Case {
        const char* name;
        Files draft, version;
        std::int64_t live;
        Lines expected;
    } cases[] = {
        {"the same but for Studio's own files",
         {{"main.tq", "a"}, {"CLAUDE.md", "x"}, {"Desktop app/hello", "bin"}, {"tarq_for_ai.md", "g"}},
         {{"main.tq", "a"}}, 1, {}},
        {"an edit, an addition and a removal",
         {{"a.tq", "new"}, {"b.tq", "b"}, {"main.tq", "a"}}, {{"a.tq", "old"}, {"c.tq", "c"}, {"main.tq", "a"}}, 2,
         {"~ a.tq", "+ b.tq", "- c.tq"}},
        {"only the letter case changed", {{"README.txt", "r"}}, {{"readme.txt", "r"}}, 1,
         {"+ README.txt", "- readme.txt"}},
        {"a file in a subfolder", {{"lib/util.tq", "2"}, {"main.tq", "m"}}, {{"lib/util.tq", "1"}, {"main.tq", "m"}},
         1, {"~ lib/util.tq"}},
        {"hidden files never", {{".env", "secret"}, {".git/config", "x"}, {"main.tq", "m"}}, {{"main.tq", "m"}}, 1, {}},
        {"never published", {{"lib/x.tq", "x"}, {"main.tq", "m"}, {"CLAUDE.md", "c"}}, {}, 0,
         {"+ lib/x.tq", "+ main.tq"}},
        {"a changed picture of the same size", {{"logo.png", png_b}}, {{"logo.png", png_a}}, 1, {"~ logo.png"}},
        {"a picture of another size", {{"logo.png", png_b + "x"}}, {{"logo.png", png_b}}, 1, {"~ logo.png"}},
        {"the live folder gone", {{"main.tq", "m"}}, {}, 3, {"+ main.tq"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands still in this loop, so without this a case would get the kept answer of
        // the one before.
        forget();
        make(c.draft, c.version, c.live);
        EXPECT_EQ(as_lines(draft_changes_get("p")), c.expected);
        EXPECT_EQ(state_get("chg:p"), text_join_lines(std::vector<Text>(c.expected.begin(), c.expected.end())));
    }
}

TEST_F(DraftChanges, KeptForTwoSecondsUnlessTheRecordIsWritten) {
    make({{"main.tq", "a"}}, {{"main.tq", "a"}}, 1);
    EXPECT_EQ(as_lines(draft_changes_get("p")), Lines{});
    // The edit is on disk from here on, yet the answer may show it only once the kept one is too
    // old.
    ws.write("p/main.tq", "edited");
    studio_now_set(kNow + 1);
    EXPECT_EQ(as_lines(draft_changes_get("p")), Lines{}) << "1 s later the kept answer";
    // The limit is inclusive: an answer exactly 2 s old still counts, one 2.1 s old doesn't.
    studio_now_set(kNow + 2.0);
    EXPECT_EQ(as_lines(draft_changes_get("p")), Lines{}) << "at 2 s still kept";
    studio_now_set(kNow + 2.1);
    EXPECT_EQ(as_lines(draft_changes_get("p")), Lines{"~ main.tq"});

    ws.write("p/extra.tq", "e");
    studio_now_set(kNow + 2.2);
    // Only 0.1 s has passed since the last comparison, so the new file can show up only because
    // writing the record dropped the kept answer.
    ASSERT_EQ(live_record_write("p", 1, R"({"v":"1","note":"","when":"1"})"), "");
    EXPECT_EQ(as_lines(draft_changes_get("p")), (Lines{"+ extra.tq", "~ main.tq"})) << "a written record: afresh";
}

} // namespace
