// The live record and the cached live version on real files, with Studio's clock set by the test.
#include "studio/publish/publish.h"
#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq;
using namespace studio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDefault = "{\"version\":0,\"history\":[]}";

class LiveVersion : public ::testing::Test {
protected:
    void SetUp() override { forget(); }
    void TearDown() override {
        forget();
        studio_now_set(std::nullopt);
    }
    static void forget() {
        for (const char* project : {"p", "q"}) {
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
        forget();
        fs::remove_all(ws.at("p"));
        fs::create_directories(ws.at("p/.tarq"));
        if (c.content)
            ws.write("p/.tarq/live.json", c.content);
        EXPECT_EQ(live_record_read("p"), c.as_written ? std::string(c.content) : std::string(kDefault));
        EXPECT_EQ(live_version_get("p"), c.version);
    }
}

TEST_F(LiveVersion, NeverReadsThroughALinkedProject) {
    ws.write("elsewhere/.tarq/live.json", "{\"version\":7,\"history\":[]}");
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("q"));
    EXPECT_EQ(live_record_read("q"), kDefault);
    EXPECT_EQ(live_version_get("q"), 0);
}

TEST_F(LiveVersion, RereadsTheFileOnlyAfterThreeSeconds) {
    ws.write("p/.tarq/live.json", "{\"version\":2,\"history\":[]}");
    studio_now_set(1000.0);
    EXPECT_EQ(live_version_get("p"), 2);
    ws.write("p/.tarq/live.json", "{\"version\":3,\"history\":[]}");
    studio_now_set(1003.0);
    EXPECT_EQ(live_version_get("p"), 2) << "three seconds on, the number read is still good";
    studio_now_set(1003.2);
    EXPECT_EQ(live_version_get("p"), 3);
}

} // namespace
