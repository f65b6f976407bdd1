// The repaint deadline and the host's rules, on a clock the test holds.
#include "runtime/window/repaint_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarq {
namespace {

struct Request {
    double at;    // when the request is made
    double delay; // what it asks for
};

TEST(RepaintSchedule, TheEarliestRequestSinceTheLastFrameDecides) {
    struct Case {
        const char* name;
        std::vector<Request> requests;
        double now;
        std::optional<int> wait_ms;
        bool due;
    } cases[] = {
        {"nothing asked: sleep until an event", {}, 10.0, std::nullopt, false},
        {"one request", {{10.0, 1.0}}, 10.0, 1000, false},
        {"earlier request wins", {{10.0, 5.0}, {10.0, 0.5}}, 10.0, 500, false},
        {"a later request does not push it out", {{10.0, 0.5}, {10.25, 5.0}}, 10.25, 250, false},
        {"deadline passed: draw now", {{10.0, 1.0}}, 11.5, 0, true},
        {"exactly at the deadline", {{10.0, 1.0}}, 11.0, 0, true},
        {"at once", {{10.0, 0.0}}, 10.0, 0, true},
        {"wait rounds up so the loop never wakes early", {{10.0, 0.0012}}, 10.0, 2, false},
        {"a broken delay counts as at once", {{10.0, std::nan("")}}, 10.0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh schedule for each case, since a deadline left over from the case before could
        // win over this one's requests.
        RepaintSchedule schedule;
        for (const auto& r : c.requests)
            schedule.request(r.at, r.delay);
        // The wait and the due flag are asked at the same time and have to agree: a wait of 0 goes
        // with due, no value means no deadline at all. For the 0.0012 s request 1.2 ms remain, so
        // the wait is 2; a wait of 1 would wake the loop with 0.2 ms still to go.
        EXPECT_EQ(schedule.wait_ms(c.now), c.wait_ms);
        EXPECT_EQ(schedule.due(c.now), c.due);
    }
}

TEST(RepaintSchedule, AFrameAnswersEveryRequestMadeBeforeIt) {
    RepaintSchedule schedule;
    schedule.request(0.0, 5.0);
    // Starting a frame drops the deadline at 5.0, which is why nothing is due at 6.0 below. A
    // request made before this call would be lost, so a frame's own requests have to come after
    // it.
    schedule.frame_started(); // input drew a frame at t=1 before the deadline
    EXPECT_EQ(schedule.wait_ms(1.0), std::nullopt);
    EXPECT_FALSE(schedule.due(6.0));
    schedule.request(1.0, 2.0); // what that frame asked for
    EXPECT_EQ(schedule.wait_ms(1.0), 2000);
    EXPECT_TRUE(schedule.due(3.0));
}

TEST(HostRepaintDelay, FollowsTheHostRulesInOrderOfUrgency) {
    struct Case {
        HostActivity activity;
        std::optional<double> delay;
    } cases[] = {
        {{}, std::nullopt},
        {{.toasts_showing = true}, 0.5},
        {{.job_pending = true}, 1.0},
        {{.listener_open = true}, 1.0},
        {{.toasts_showing = true, .job_pending = true}, 0.5},
        {{.job_pending = true, .frame_limit_set = true}, 0.0},
        {{.frame_limit_set = true}, 0.0},
        {{.scripted = true}, 0.0},
    };
    // The delays are the smallest among the flags that are set: toasts (0.5) with a pending job
    // (1.0) give 0.5, and a frame limit brings the same job down to 0.0.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host_repaint_delay(cases[i].activity), cases[i].delay);
    }
}

TEST(RepaintDelayClamp, GivesEveryDoubleADelayAClockCanHold) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        double delay;
    } cases[] = {
        {1.0, 1.0},       {2.5, 2.5},         {1.0000000004, 1.0}, {1.0000000006, 1.000000001},
        {-3.0, 0.0},      {std::nan(""), 0.0}, {inf, 0.0},          {-inf, 0.0},
        {1e300, 1e9},
    };
    // Delays are rounded to whole nanoseconds, so 1.0000000004 becomes 1.0 and 1.0000000006
    // becomes 1.000000001. A huge finite value is cut to 1e9, but infinity of either sign, like
    // NaN, becomes 0.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(repaint_delay_clamp(c.seconds), c.delay);
    }
}

TEST(HoverRepaintDelay, AsksForTheFramesAToolTipNeedsAndThenNothing) {
    struct Case {
        const char* name;
        bool in_window;
        double stationary, frame;
        std::optional<double> delay;
    } cases[] = {
        {"just moved: when the rest is over", true, 0.0, 0.016, 0.17},
        {"resting a while: the rest of it", true, 0.1, 0.016, 0.07},
        {"the frame that made the rest long enough: one more at once", true, 0.17, 0.16, 0.0},
        {"rested long enough before this frame: idle", true, 0.19, 0.02, std::nullopt},
        {"pointer outside the window", false, 0.0, 0.016, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a rest time of 0.15 the delay aims 0.02 s past it: 0.17 for a pointer that just
        // stopped, 0.07 after 0.1 s of rest. In the idle case 0.19 - 0.02 = 0.17 s had passed
        // before this frame, so an earlier frame has already seen the full rest.
        auto delay = hover_repaint_delay(c.in_window, c.stationary, c.frame, 0.15);
        ASSERT_EQ(delay.has_value(), c.delay.has_value());
        if (delay) {
            EXPECT_NEAR(*delay, *c.delay, 1e-9);
        }
    }
}

TEST(RepaintSchedule, AWindowStillHiddenAfterThreeFramesAsksForNoMore) {
    RepaintSchedule schedule;
    for (int frame = 0; frame < 5; ++frame) {
        // Clears the request of the pass before, so due() answers for this pass alone: true for
        // frames 0 to 2, false for 3 and 4.
        schedule.frame_started();
        schedule.request_settling(1.0, true);
        EXPECT_EQ(schedule.due(1.0), frame < 3) << frame;
    }
    schedule.request_settling(1.0, false); // shown: the count starts again
    schedule.request_settling(1.0, true);
    EXPECT_TRUE(schedule.due(1.0));
}

} // namespace
} // namespace tarq
