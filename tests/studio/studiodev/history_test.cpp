// Studio's history: the text of its box from the Core's answer, and the answer taken only when good.
#include "tests/studio/studiodev/developer.h"

#include "tests/support/support.h"

#include <ctime>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;

namespace {

// Ends the text of every good answer, an empty history included; "Loading…" stands without it.
constexpr const char* kClosing = "\n\nOnly the owner can roll back a Studio release, from the owner's console.";

// The history text shows local times, so the fixture holds the time zone at UTC while a test runs;
// otherwise the expected dates would depend on the machine.
class History : public DeveloperTest {
protected:
    void SetUp() override {
        DeveloperTest::SetUp();
        // TZ was already changed when the fixture was constructed; tzset makes the C library read
        // it again.
        tzset();
        sign_in_as("developer");
    }
    void TearDown() override {
        DeveloperTest::TearDown();
        // The variable is given back here rather than in the destructor, because the tzset below
        // has to see the restored value. Otherwise later tests in this process could go on in UTC.
        m_tz.reset();
        tzset();
    }
    std::optional<ScopedEnv> m_tz{std::in_place, "TZ", "UTC"};
};

TEST_F(History, TheTextShowsTheNewestFirstWithItsMarks) {
    // 1700000000 is Nov 14, 2023, 22:13 UTC; 1700050000 the next day at 12:06.
    state_set("se.hist", R"({"keep":9,"locked":true,"history":[
        {"n":1,"version":"0.4.37","live":false,"description":"First","who":"ada","when":1700000000},
        {"n":2,"version":"0.4.38","live":"true","description":"Second","who":"bo","when":1700050000.5,"summary":""},
        {"n":3,"version":"0.4.39","live":true,"description":"Third","who":"cy","when":1700050000,"summary":"Longer"},
        {"n":4,"version":"0.4.40","live":"yes","description":"Fourth","who":"di","when":1700000000,"summary":7}]})");
    EXPECT_EQ(studio_history_text(),
              std::string("The Tarq Core keeps the last 9 versions  ·  submissions are LOCKED by the owner.\n")
                  + "\n4.  v0.4.40\n     Fourth\n     di  ·  Nov 14, 2023 · 10:13 PM"
                  + "\n3.  v0.4.39   ● live\n     Third\n     cy  ·  Nov 15, 2023 · 12:06 PM\n     Longer"
                  + "\n2.  v0.4.38   ● live\n     Second\n     bo  ·  Nov 15, 2023 · 12:06 PM"
                  + "\n1.  v0.4.37\n     First\n     ada  ·  Nov 14, 2023 · 10:13 PM" + kClosing);
}

TEST_F(History, AnEmptyHistoryAndNoAnswerYet) {
    EXPECT_EQ(studio_history_text(), "Loading…");
    state_set("se.hist", "{\"keep\":9,\"locked\":false,\"history\":[]}");
    EXPECT_EQ(studio_history_text(), std::string("The Tarq Core keeps the last 9 versions.\n") + kClosing);
    // One bad part spoils the whole answer: a keep that is a string, or a single entry without its
    // other fields, gives "Loading…" just as broken JSON does.
    for (const char* bad : {"not json", "{\"keep\":\"9\",\"locked\":false,\"history\":[]}",
                            "{\"keep\":9,\"locked\":false,\"history\":[{\"n\":1}]}"}) {
        state_set("se.hist", bad);
        EXPECT_EQ(studio_history_text(), "Loading…") << bad;
    }
}

TEST_F(History, ARequestTakesOnlyAGoodAnswer) {
    core().post("/test/studio_history", R"({"locked":false,"history":[
        {"n":1,"version":"0.4.37","live":false,"description":"Old","who":"ada","when":1700000000}]})");
    // The request starts the job itself, so one dev_step after the wait is enough to take the
    // answer.
    studio_history_request();
    EXPECT_EQ(state_get("se.hist.phase"), "asking");
    wait_for_job("se-hist");
    dev_step();
    EXPECT_EQ(state_get("se.hist.phase"), "");
    const std::string good = state_get("se.hist");
    EXPECT_TRUE(studio_history_text().find("\n1.  v0.4.37\n     Old\n") != std::string::npos) << studio_history_text();

    // An error status, an answer without its history and one that isn't JSON each leave the last
    // good history in place.
    for (const auto& [status, body] : {std::pair{500, "{}"}, std::pair{200, "{\"keep\":9}"}, std::pair{200, "x"}}) {
        core().force("/v1/studio/history", status, body);
        studio_history_request();
        wait_for_job("se-hist");
        dev_step();
        EXPECT_EQ(state_get("se.hist"), good) << body;
    }
    // The Core outlives this test and the fixture's cleanup empties only state keys, so the
    // history posted above is taken back here.
    core().post("/test/studio_history", R"({"locked":false,"history":[]})");
}

} // namespace
