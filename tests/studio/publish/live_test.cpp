// The live record and the cached live version on real files, with Studio's clock set by the test.
#include "studio/publish/publish.h"
#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/json.h"
#include "runtime/state.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

using namespace tarq;
using namespace studio;
namespace fs = std::filesystem;

namespace {

// What live_record_read hands back, character for character, when the record is absent, empty or
// cannot be parsed.
constexpr const char* kDefault = "{\"version\":0,\"history\":[]}";

// Tests write live.json under a throwaway workspace, set the clock and compare what the live
// functions return. The version kept in state would leak from one test to the next, so it is
// emptied on both sides of each test.
class LiveVersion : public ::testing::Test {
protected:
    void SetUp() override { forget(); }
    void TearDown() override {
        forget();
        // Takes the test's time away again; otherwise later tests in this process would run on it.
        studio_now_set(std::nullopt);
    }
    static void forget() {
        for (const char* project : {"p", "q"}) {
            // The number and its time are kept under separate keys for each project. Both are
            // emptied, so the next live_version_get has to go to the file.
            state_set("lv:" + std::string(project), "");
            state_set("lv:" + std::string(project) + ":t", "");
        }
    }
    tarq::testing::TempWorkspace ws;
};

TEST_F(LiveVersion, ReadsTheRecordOrTheDefault) {
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        std::int64_t version;
        // True when the text comes back unchanged, false when the default replaces it. This is
        // apart from the version: "4" in quotes and 1.5 both parse, so the text is kept, yet
        // neither is a whole number and the version reads 0.
        bool as_written;
    };
    const Case cases[] = {
        {"no file", nullptr, 0, false},
        {"empty", "", 0, false},
        {"an opening brace only", "{", 0, false},
        {"published", "{\"version\":4,\"history\":[{\"v\":\"4\",\"note\":\"\",\"when\":\"1\"}]}", 4, true},
        {"a version that is no whole number", "{\"version\":\"4\",\"history\":[]}", 0, true},
        {"a fraction", "{\"version\":1.5,\"history\":[]}", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share project "p", so the kept number and the folder both go first. Otherwise
        // "no file" could find what an earlier case left.
        forget();
        fs::remove_all(ws.at("p"));
        fs::create_directories(ws.at("p/.tarq"));
        // An empty string is not null, so the "empty" case does write a file, of no bytes.
        if (c.content)
            ws.write("p/.tarq/live.json", c.content);
        EXPECT_EQ(live_record_read("p"), c.as_written ? std::string(c.content) : std::string(kDefault));
        EXPECT_EQ(live_version_get("p"), c.version);
    }
}

TEST_F(LiveVersion, NeverReadsThroughALinkedProject) {
    // The target holds a good record with version 7, so a 0 below can only mean that the link was
    // not followed.
    ws.write("elsewhere/.tarq/live.json", "{\"version\":7,\"history\":[]}");
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("q"));
    EXPECT_EQ(live_record_read("q"), kDefault);
    EXPECT_EQ(live_version_get("q"), 0);
}

TEST_F(LiveVersion, RereadsTheFileOnlyAfterThreeSeconds) {
    ws.write("p/.tarq/live.json", "{\"version\":2,\"history\":[]}");
    // The first read happens at 1000.0. At 1003.0 its age is exactly 3 s and the kept 2 is
    // returned although the file says 3; at 1003.2 the age is over 3 s and the file is read again.
    studio_now_set(1000.0);
    EXPECT_EQ(live_version_get("p"), 2);
    ws.write("p/.tarq/live.json", "{\"version\":3,\"history\":[]}");
    studio_now_set(1003.0);
    EXPECT_EQ(live_version_get("p"), 2) << "three seconds on, the number read is still good";
    studio_now_set(1003.2);
    EXPECT_EQ(live_version_get("p"), 3);
}

TEST_F(LiveVersion, ReadsRecordsOfTheWrongShapeAsNeverPublished) {
    // Some of these do not parse at all; others parse but are no object, or have a version or
    // history of the wrong type. Both kinds must read as 0.
    for (const char* content : {"", "{", "{\"version\":\"x\"}", "[]", "{\"history\":7}"}) {
        SCOPED_TRACE(content);
        forget();
        ws.write("p/.tarq/live.json", content);
        EXPECT_EQ(live_version_get("p"), 0);
        // Entry 0 exists in none of these records, and asking for it must still return without
        // throwing.
        EXPECT_NO_THROW(history_entry_json(live_record_read("p"), 0));
    }
}

TEST_F(LiveVersion, WritesTheRecordCharacterForCharacter) {
    fs::create_directories(ws.at("p/.tarq"));
    // An empty return means success. The last argument is the inside of the history list, put
    // between the brackets as it stands: "" gives [], and two objects joined by a comma give a
    // list of two.
    ASSERT_EQ(live_record_write("p", 5, ""), "");
    EXPECT_EQ(tarq::testing::read_file(ws.at("p/.tarq/live.json")), "{\"version\":5,\"history\":[]}");
    ASSERT_EQ(live_record_write("p", -2, "{\"v\":\"1\"},{\"v\":\"2\"}"), "");
    EXPECT_EQ(tarq::testing::read_file(ws.at("p/.tarq/live.json")),
              "{\"version\":-2,\"history\":[{\"v\":\"1\"},{\"v\":\"2\"}]}");
}

TEST_F(LiveVersion, AWriteIsSeenInTheSameFrame) {
    // The clock does not move in this test, so the 2 read first would still be within its three
    // seconds. Seeing 3 at the end shows that the write itself replaced or dropped the kept
    // number.
    studio_now_set(1000.0);
    ws.write("p/.tarq/live.json", "{\"version\":2,\"history\":[]}");
    EXPECT_EQ(live_version_get("p"), 2);
    // Seeded with a time so that the write can be seen emptying it.
    state_set("chg:p:t", "999.0");
    ASSERT_EQ(live_record_write("p", 3, ""), "");
    EXPECT_EQ(state_get("chg:p:t"), "");
    EXPECT_EQ(live_version_get("p"), 3) << "no three-second wait after Studio's own write";
}

TEST_F(LiveVersion, AWriteThroughALinkedProjectIsRefused) {
    fs::create_directories(ws.at("elsewhere/.tarq"));
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("q"));
    // Anything but an empty string is an error. The file check after it also rules out a write
    // that happened before the error was reported.
    EXPECT_NE(live_record_write("q", 1, ""), "");
    EXPECT_FALSE(fs::exists(ws.at("elsewhere/.tarq/live.json")));
}

TEST(HistoryEntry, ComesBackWithEveryMemberAsAString) {
    // A raw string, so the backslashes belong to the JSON. Entry 0 has numbers for "v" and "when",
    // which come back in quotes, and its escaped quotes and backslash must be escaped again on the
    // way out.
    const std::string live = R"({"version":3,"history":[{"v":3,"note":"say \"hi\" \\ bye","when":1700000000},{"v":"4"}]})";
    EXPECT_EQ(history_entry_json(live, 0), R"({"v":"3","note":"say \"hi\" \\ bye","when":"1700000000"})");
    EXPECT_EQ(history_entry_json(live, 1), R"({"v":"4","note":"","when":""})") << "a missing member reads empty";
    // An index past the two entries gives the same three members, all empty, so a caller can read
    // them without a range check.
    EXPECT_EQ(history_entry_json(live, 9), R"({"v":"","note":"","when":""})");
}

// Adds nothing to the fixture; it gives the repair tests a suite name of their own.
class LiveRepair : public LiveVersion {};

TEST_F(LiveRepair, MovesABrokenRecordAsideAndRebuildsTheHistoryFromTheFolders) {
    // The fraction is there to be dropped: the broken copy's name ends in 1800000000.
    studio_now_set(1800000000.7);
    ws.write("p/.tarq/live.json", "{\"version\":7,\"hist");
    // Only "v" and a plain number counts as a version, so v05, vx, .staging and the file v9 stay
    // out. The folders are made out of order, while the rebuilt list must run 3, 5, 7.
    for (const char* v : {"v7", "v3", "v5", "v05", "vx", ".staging"})
        fs::create_directories(ws.at(std::string("p/.tarq/versions/") + v));
    ws.write("p/.tarq/versions/v9", "a file, not a version");
    // A rebuilt entry takes its "when" from the folder's modification time, so v3 becomes
    // "1600000003". The times are set after the folders are made, because making them stamps the
    // present time.
    const std::pair<const char*, std::int64_t> dated[] = {{"v3", 1600000003}, {"v5", 1600000005}, {"v7", 1600000007}};
    for (const auto& [name, seconds] : dated) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, ws.at(std::string("p/.tarq/versions/") + name).c_str(), times, 0), 0);
    }
    ASSERT_EQ(live_record_repair("p"), "");
    EXPECT_EQ(tarq::testing::read_file(ws.at("p/.tarq/live.json.broken-1800000000")), "{\"version\":7,\"hist");
    EXPECT_EQ(tarq::testing::read_file(ws.at("p/.tarq/live.json")),
              R"({"version":7,"history":[{"v":"3","note":"","when":"1600000003"},)"
              R"({"v":"5","note":"","when":"1600000005"},{"v":"7","note":"","when":"1600000007"}]})");
    // A second repair in the same second keeps both broken copies.
    ws.write("p/.tarq/live.json", "");
    // The clock has not moved, so the name ending in 1800000000 is already taken and the second
    // copy gets "-2". An empty file counts as broken too.
    ASSERT_EQ(live_record_repair("p"), "");
    EXPECT_TRUE(fs::exists(ws.at("p/.tarq/live.json.broken-1800000000-2")));
}

TEST_F(LiveRepair, LeavesAGoodRecordAndAMissingOneAlone) {
    const std::string good = R"({"version":2,"history":[{"v":"2","note":"n","when":"1"}]})";
    ws.write("p/.tarq/live.json", good);
    // A rebuild would list this v9, so the unchanged text shows that a good record is not compared
    // with the folders.
    fs::create_directories(ws.at("p/.tarq/versions/v9"));
    ASSERT_EQ(live_record_repair("p"), "");
    EXPECT_EQ(tarq::testing::read_file(ws.at("p/.tarq/live.json")), good);
    // Here a version folder exists but no record. The repair reports success and creates nothing,
    // neither a record nor a broken copy.
    fs::create_directories(ws.at("q/.tarq/versions/v1"));
    ASSERT_EQ(live_record_repair("q"), "");
    EXPECT_EQ(tarq::testing::names_in(ws.at("q/.tarq")), std::vector<std::string>{"versions"});
}

// Times shown at two fixed offsets; TZ is read again on every call.
TEST(DateTimeText, ShowsTheLocalTimeOrADashOrNothing) {
    // Whole minutes count: 61 s is 12:01 AM, and 43500 s is 12 h 5 min, shown as 12:05 PM. Text
    // that is no number reads as 0, empty text stays empty, and infinite or huge values give a
    // dash. The years 0 to 9999 are judged in local time: -62167219201 is one second before year 0
    // in UTC but 5:29 AM on its first day at +5:30, while 253402300799 is still in 9999 in UTC and
    // past it at +5:30.
    struct Case {
        const char* when;
        const char* utc;
        const char* india;
    } cases[] = {
        {"0", "Jan 1, 1970 · 12:00 AM", "Jan 1, 1970 · 5:30 AM"},
        {"61", "Jan 1, 1970 · 12:01 AM", "Jan 1, 1970 · 5:31 AM"},
        {"-60", "Dec 31, 1969 · 11:59 PM", "Jan 1, 1970 · 5:29 AM"},
        {"43500", "Jan 1, 1970 · 12:05 PM", "Jan 1, 1970 · 5:35 PM"},
        {"300", "Jan 1, 1970 · 12:05 AM", "Jan 1, 1970 · 5:35 AM"},
        {"1700000000.9", "Nov 14, 2023 · 10:13 PM", "Nov 15, 2023 · 3:43 AM"},
        {"", "", ""},
        {"abc", "Jan 1, 1970 · 12:00 AM", "Jan 1, 1970 · 5:30 AM"},
        {" 61 ", "Jan 1, 1970 · 12:01 AM", "Jan 1, 1970 · 5:31 AM"},
        {"nan", "Jan 1, 1970 · 12:00 AM", "Jan 1, 1970 · 5:30 AM"},
        {"inf", "—", "—"},
        {"-62167219200", "Jan 1, 0000 · 12:00 AM", "Jan 1, 0000 · 5:30 AM"},
        {"-62167219201", "—", "Jan 1, 0000 · 5:29 AM"},
        {"253402300799", "Dec 31, 9999 · 11:59 PM", "—"},
        {"1e300", "—", "—"},
    };
    // A TZ string counts the offset westwards, so "-5:30" means five and a half hours ahead of
    // UTC.
    for (const char* zone : {"UTC0", "<+0530>-5:30"}) {
        // Lives for one pass only, so the zone is out of force again before the tzset after the
        // loop.
        tarq::testing::ScopedEnv tz("TZ", zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.when);
            EXPECT_EQ(date_time_text(c.when), std::string(zone) == "UTC0" ? c.utc : c.india);
        }
    }
    ::tzset();
}

} // namespace
