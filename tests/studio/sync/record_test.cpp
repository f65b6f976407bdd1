// Recording a synced path and forgetting a project's sync state: the exact keys, nothing more.
#include "studio/sync/sync.h"

#include "runtime/state.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace studio;
using tarq::state_get;
using tarq::state_set;

namespace {

// The list starts with "b/a.tq", which contains "a.tq" and its newline. A plain substring search
// would take a.tq for known and never add it, so entries must be compared as whole lines.
TEST(SyncRecord, KnownPathsMatchAsWholeLinesAndRecordingClearsHoldAndBehind) {
    state_set("sp.known:r1", "b/a.tq\n");
    state_set("sp.hold:r1/a.tq", "h");
    state_set("sp.behind:r1/a.tq", "4");
    state_set("sp.behindtext:r1/a.tq", "held");
    sync_record_file("r1", "a.tq", "3", "abc");
    EXPECT_EQ(state_get("sp.known:r1"), "b/a.tq\na.tq\n");
    // Recording a known path again replaces its revision and hash but adds no second line. The
    // empty hash is stored as given.
    sync_record_file("r1", "a.tq", "4", "");
    sync_record_file("r1", "b/a.tq", "1", "x");
    EXPECT_EQ(state_get("sp.known:r1"), "b/a.tq\na.tq\n");
    EXPECT_EQ(state_get("sp.rev:r1/a.tq"), "4");
    EXPECT_EQ(state_get("sp.sha:r1/a.tq"), "");
    EXPECT_EQ(state_get("sp.hold:r1/a.tq"), "");
    EXPECT_EQ(state_get("sp.behind:r1/a.tq"), "");
    // The held text and its list entry are for the held-version pass to drop.
    EXPECT_EQ(state_get("sp.behindtext:r1/a.tq"), "held");

    // With no list yet, the first entry must not be preceded by an empty line.
    sync_record_file("r2", "first.md", "1", "s");
    EXPECT_EQ(state_get("sp.known:r2"), "first.md\n");
}

// The paths to clear are found through the known list and the behind list. The test fills the
// keys, forgets project "f", and checks both what is gone and what must remain.
TEST(SyncForget, ClearsBothListsKeysAndTheProjectKeysOnly) {
    const std::vector<std::string> path_prefixes = {"sp.rev:", "sp.sha:", "sp.hold:", "sp.behind:",
                                                    "sp.behindtext:", "sp.copy:", "sp.copysha:", "sp.copywho:"};
    // Each is cleared, including the last one, which does not contain the project's name.
    const std::vector<std::string> project_keys = {
        "sp.loaded:f", "sp.known:f", "sp.seq:f", "sp.stamp:f", "sp.behindlist:f", "sp.behindok:f",
        "sp.repull:f", "sp.off:f", "sp.nm:f", "sp.wait:f", "sp.fail:f", "sp.pfail:f", "space.here:f",
        "space.list:f", "space.members:f", "isp:f:t", "spl.local.t"};
    // unlisted.md stands in neither list, so its keys stay even though they start like those
    // cleared. "isp:f" also stays, although "isp:f:t" goes.
    const std::vector<std::string> kept = {"sp.provide:f", "sp.tidy:f", "sp.waiting:f", "sp.waitonline:f", "isp:f",
                                           "sp.rev:f/unlisted.md", "sp.copy:f/unlisted.md", "sync.next"};
    for (const auto& key : project_keys)
        state_set(key, "v");
    for (const auto& key : kept)
        state_set(key, "v");
    // Set after the loop above, which filled both list keys with "v". They must hold real paths
    // before the project is forgotten.
    state_set("sp.known:f", "a.tq\nsub/b.md\n");
    // held.md is only in this list, a.tq is in both, and there is an empty line between them; none
    // of that may upset the clearing.
    state_set("sp.behindlist:f", "held.md\n\na.tq\n");
    for (const char* path : {"a.tq", "sub/b.md", "held.md"})
        for (const auto& prefix : path_prefixes)
            state_set(prefix + "f/" + path, "v");

    sync_forget_project("f");

    for (const char* path : {"a.tq", "sub/b.md", "held.md"})
        for (const auto& prefix : path_prefixes)
            EXPECT_EQ(state_get(prefix + "f/" + path), "") << prefix << path;
    for (const auto& key : project_keys)
        EXPECT_EQ(state_get(key), "") << key;
    for (const auto& key : kept)
        EXPECT_EQ(state_get(key), "v") << key;
}

} // namespace
