// Co-Op spaces under Xvfb: the library's "New shared space", a name, the teammate's address, and the
// new shared project stands open with its page while the teammate's invitation waits at the Core.
#include "tests/support/studio_session.h"
#include "tests/support/support.h"

#include "runtime/json.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

TEST(CoopSpaces, ANewSharedSpaceFromTheLibraryInvitesTheTeammate) {
    LocalCore core;
    StudioSession studio(core);
    studio.sign_in("ada@example.com");
    core.device_record("bo@example.com");
    // The library header's add button, right of "PROJECTS", then the dialog's two steps.
    UiRunResult run = studio.run("click 181 68; wait 2; tap New shared space; wait 3; type Game Jam; key enter; "
                                 "wait 3; shot invite.ppm; type bo@example.com; key enter; wait 4; shot made.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});

    const fs::path project = studio.root() / "Game Jam";
    const std::string id = read_file(project / ".tarq" / "space.txt");
    EXPECT_TRUE(id.starts_with("sp-")) << id;
    EXPECT_TRUE(fs::is_regular_file(project / "main.tq"));
    EXPECT_TRUE(read_file(project / "plan.tqp").starts_with("# Game Jam\n"));

    const std::string spaces = core.post("/test/spaces");
    ASSERT_EQ(tarq::json_len(spaces, "spaces"), 1) << spaces;
    EXPECT_EQ(tarq::json_text(spaces, "spaces[0].space"), id);
    EXPECT_EQ(tarq::json_text(spaces, "spaces[0].name"), "Game Jam");
    EXPECT_EQ(tarq::json_text(spaces, "spaces[0].invitations"),
              R"([{"email":"bo@example.com","invited_by":"ada@example.com"}])");

    auto invite = run.image("invite.ppm"), made = run.image("made.ppm");
    ASSERT_TRUE(invite && made);
    // The new toast stands in the bottom-right corner, left of where the earlier one was.
    int changed = 0;
    for (int y = 815; y < 850; ++y)
        for (int x = 1030; x < 1250; ++x)
            changed += !(invite->at(x, y) == made->at(x, y));
    EXPECT_GT(changed, 1000) << "the toast";
    // The editor shows the page, not the code of "hello".
    EXPECT_GT(pixels_unlike(*made, 260, 230, 1020, 290, made->at(600, 500), 30), 1000) << "the page's metric cards";
}

} // namespace
