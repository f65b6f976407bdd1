// Co-Op spaces under Xvfb: the library's "New shared space", a name, the teammate's address, and the
// new shared project stands open with its page while the teammate's invitation waits at the Core;
// then two people on one Core: one shares a project, the other is told, joins, and gets its folder.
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

TEST(CoopSpaces, ATeammateIsToldJoinsAndGetsTheSharedProjectsFolder) {
    LocalCore core;
    StudioSession ada(core), bo(core);
    ada.sign_in("ada@example.com");
    bo.sign_in("bo@example.com");

    UiRunResult shared = ada.run("wait 3; tap Co-Op; wait 3; tap Share hello; wait 3; type bo@example.com; "
                                 "key enter; wait 4; shot shared.ppm");
    ASSERT_EQ(shared.exit_code, 0) << shared.err;
    EXPECT_EQ(shared.script_lines(), std::vector<std::string>{});
    const std::string id = read_file(ada.root() / "hello" / ".tarq" / "space.txt");
    ASSERT_TRUE(id.starts_with("sp-")) << id;

    UiRunResult joined = bo.run("wait 5; shot invited.ppm; tap Co-Op; wait 3; shot page.ppm; tap Join hello; "
                                "wait 10; shot joined.ppm; tap hello (shared); wait 3; shot mine.ppm");
    ASSERT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_EQ(joined.script_lines(), std::vector<std::string>{});
    // Bo's own welcome project keeps its name: the joined one goes beside it with its record, and
    // nothing but what the sync may already have brought of Ada's project.
    const fs::path folder = bo.root() / "hello (shared)";
    EXPECT_EQ(read_file(folder / ".tarq" / "space.txt"), id);
    for (const std::string& name : names_in(folder))
        EXPECT_TRUE(name == ".tarq" || fs::exists(ada.root() / "hello" / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(bo.root() / "hello" / "main.tq"));
    const std::string spaces = core.post("/test/spaces");
    EXPECT_EQ(tarq::json_text(spaces, "spaces[0].members"), R"(["ada@example.com","bo@example.com"])");
    EXPECT_EQ(tarq::json_text(spaces, "spaces[0].invitations"), "[]");

    // The invitation's toast, then the page's Join row, then the joined project's shared form: each
    // shot differs from the one before where the page and the toasts are.
    auto invited = joined.image("invited.ppm"), page = joined.image("page.ppm");
    auto after = joined.image("joined.ppm"), mine = joined.image("mine.ppm");
    ASSERT_TRUE(invited && page && after && mine);
    auto changed = [](const Ppm& a, const Ppm& b, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += !(a.at(x, y) == b.at(x, y));
        return n;
    };
    EXPECT_GT(changed(*invited, *page, 260, 60, 1030, 400), 2000) << "the Co-Op page";
    EXPECT_GT(changed(*after, *mine, 260, 60, 1030, 400), 500) << "the shared form of the joined project";
}

} // namespace
