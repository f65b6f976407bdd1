// The path, text and version helpers, with their exact answers at the edges.
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/state.h"

#include <gtest/gtest.h>

using namespace studio;

namespace {

// Versions are split at the dots and compared piece by piece, so "1.10" beats "1.9" because 10 is
// greater than 9. A missing piece counts as 0, which makes "1.2" and "1.2.0" equal, and so does a
// text like "next". Blanks around a piece don't matter: "1 . 3" is newer than "1.2".
TEST(VersionNewer, ComparesPiecesAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"0.4.39", "0.4.38", true},
        {"0.4.38", "0.4.38", false},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.1", "1.2", true},
        {"2.0-beta", "1.9", true},
        {"1.0-beta", "1.0", false},
        {"next", "1", false},
        {"1 . 3", "1.2", true},
        {"", "0", false},
        {"+2", "1", true},
        {"-1", "0", false},
        {"99999999999999999999", "1", false}, // does not fit: reads as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(version_newer(c.a, c.b), c.newer);
    }
}

// An empty or unreadable version would count as 0 and fail here, since 0 is not newer than 0.0.1.
TEST(StudioVersion, IsTheBuildsDottedVersion) {
    EXPECT_TRUE(version_newer(studio_version(), "0.0.1")) << studio_version();
}

// Without a pipe there is no last field, and a field that exists is trimmed. Paths split at the
// last "/" and never at a backslash. The parent also loses one leading slash: "/a//b" is cut to
// "/a/" and then to "a/".
TEST(PathHelpers, Table) {
    struct Case {
        const char* input;
        const char* last_field;
        const char* name;
        const char* parent;
    } cases[] = {
        {"metric: Tasks done | auto", "auto", "metric: Tasks done | auto", ""},
        {"a | b | c ", "c", "a | b | c ", ""},
        {"a|b|", "", "a|b|", ""},
        {"progress: 3 / 5", "", " 5", "progress: 3 "},
        {"proj/src/main.tq", "", "main.tq", "proj/src"},
        {"main.tq", "", "main.tq", ""},
        {"proj/src/", "", "", "proj/src"},
        {"a\\b", "", "a\\b", ""},
        {"", "", "", ""},
        {"/proj/main.tq", "", "main.tq", "proj"},
        {"a//b/c", "", "c", "a//b"},
        {"//x", "", "x", ""},
        {"/a//b", "", "b", "a/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.input + "\"");
        EXPECT_EQ(last_pipe_field(c.input), c.last_field);
        EXPECT_EQ(file_name(c.input), c.name);
        EXPECT_EQ(parent_path(c.input), c.parent);
    }
}

TEST(CurrentProject, IsStateProj) {
    tarq::state_set("proj", "");
    EXPECT_EQ(current_project(), "");
    tarq::state_set("proj", "My game");
    EXPECT_EQ(current_project(), "My game");
    // The state outlives the test, so the project is closed again.
    tarq::state_set("proj", "");
}

TEST(StudioNow, FollowsTheSystemClockUntilATestFixesIt) {
    double before = tarq::now_seconds();
    double now = studio_now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, tarq::now_seconds());
    // A quarter is exact in binary, so comparing the doubles for equality is sound.
    studio_now_set(1700000000.25);
    EXPECT_EQ(studio_now(), 1700000000.25);
    // Passing no value hands the clock back to the system; otherwise later tests would go on
    // seeing the pinned time.
    studio_now_set(std::nullopt);
    EXPECT_GE(studio_now(), before);
}

} // namespace
