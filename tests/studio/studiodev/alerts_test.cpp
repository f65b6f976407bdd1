// The owner's alerts through dev_step against the local Core: once a minute, never for a
// developer, two alerts in one text, an empty answer keeping the waiting alert.
#include "tests/studio/studiodev/developer.h"

#include "runtime/json.h"

using namespace studio;
using namespace tarq::testing;
using tarq::json_pair;
using tarq::state_get;
using tarq::state_set;

namespace {

class Alerts : public DeveloperTest {
protected:
    void queue(const std::string& title, const std::string& text) {
        core().post("/test/studio_alert", "{" + json_pair("title", title) + "," + json_pair("text", text) + "}");
    }
    int alert_requests() const {
        int n = 0;
        for (const auto& request : core().received())
            n += request.path == "/v1/studio/alerts";
        return n;
    }
};

TEST_F(Alerts, ADeveloperIsNeverAsked) {
    sign_in_as("developer");
    // One Core serves the whole process, so its log may still hold alert requests from earlier
    // tests; counting starts from an empty one.
    core().clear_log();
    for (int minute = 0; minute < 3; ++minute) {
        at(minute * 61.0);
        dev_step();
    }
    EXPECT_EQ(alert_requests(), 0);
    EXPECT_EQ(state_get("se.al.next"), "");
}

TEST_F(Alerts, TheOwnerIsAskedEveryMinuteAndTwoAlertsMakeOneText) {
    sign_in_as("owner");
    queue("Studio 0.4.39 is live", "Tabs keep their order.");
    queue("Studio 0.4.40 is live", "Faster start.");
    core().clear_log();
    // The normal view asks too; only the box waits for the developer view.
    state_set("se.normal", "1");
    dev_step();
    EXPECT_EQ(state_get("se.al.phase"), "asking");
    // The next time is set when the request starts, not when its answer comes: 1700000000.5 + 60.
    EXPECT_EQ(state_get("se.al.next"), "1700000060.5");
    dev_step();
    wait_for_job("se-alerts");
    dev_step();
    EXPECT_EQ(state_get("se.alert"), "Studio 0.4.39 is live\nTabs keep their order.\n\nStudio 0.4.40 is live\nFaster "
                                     "start.\n\nSee Developer ▸ Studio's history. Only the owner can roll back a "
                                     "release, from the owner's console.");
    EXPECT_EQ(alert_requests(), 1);

    // This is exactly the stored time, 1700000060.5, and still nothing is asked; the clock has to
    // be past it, as it is at 60.1.
    at(60);
    dev_step();
    EXPECT_EQ(alert_requests(), 1) << "not before the minute has passed";
    at(60.1);
    step_through("se-alerts");
    EXPECT_EQ(alert_requests(), 2);
    EXPECT_TRUE(state_get("se.alert").starts_with("Studio 0.4.39 is live")) << "an empty answer keeps the waiting alert";
}

TEST_F(Alerts, AnswersThatAreNoAlertsAreIgnored) {
    sign_in_as("owner");
    // A text is already waiting, so a bad answer that emptied or replaced it would show.
    state_set("se.alert", "waiting");
    const char* bodies[] = {"{\"alerts\":[{\"title\":\"t\"}]}", "{\"alerts\":{}}", "{}", "alerts"};
    double t = 0;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        core().force("/v1/studio/alerts", 200, body);
        // Steps of 61 seconds put each round past the minute set by the one before, so every body
        // really is fetched.
        at(t += 61);
        step_through("se-alerts");
        EXPECT_EQ(state_get("se.al.phase"), "");
        EXPECT_EQ(state_get("se.alert"), "waiting");
    }
}

} // namespace
