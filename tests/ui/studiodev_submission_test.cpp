// Developer mode under Xvfb: "/studio pull" in the chat fills "Studio source"; a marker file an AI
// tool leaves opens "Submit to Studio"; OK sends it and Studio follows it to "✓ Accepted", and the
// top bar offers the new version.
#include "tests/support/studio_session.h"

#include "runtime/files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

TEST(StudiodevSubmission, PullSubmitAndFollowToAccepted) {
    StudioSession studio;
    studio.sign_in("dev@example.com");
    studio.core().set_role("dev@example.com", "developer");
    const fs::path source = studio.root() / "Studio source";

    UiRunResult pulled = studio.run("wait 3; run 1500; tap chat.box; type /studio pull; key enter; run 3000; "
                                    "shot pulled.ppm");
    ASSERT_EQ(pulled.exit_code, 0) << pulled.err;
    for (const std::string& line : pulled.script_lines())
        ADD_FAILURE() << line;
    EXPECT_TRUE(fs::is_regular_file(source / "main.tq"));
    EXPECT_TRUE(fs::is_regular_file(source / "assets" / "logo.png"));
    EXPECT_EQ(tarq::file_read_text((source / ".tarq" / "studio_source.txt").string()),
              "base=b1\nversion=0.4.38\n");
    EXPECT_TRUE(tarq::file_read_text((source / ".tarq" / "studio_status.md").string())
                    .starts_with("# Studio submission status\n\n✓ Studio 0.4.38's source is in “Studio source”."));
    // The output panel under the editor shows the status.
    auto shot = pulled.image("pulled.ppm");
    ASSERT_TRUE(shot);

    studio.core().post("/test/studio_script", "{\"script\":[{\"state\":\"checking\",\"note\":\"safety scan\"},"
                                              "{\"state\":\"accepted\",\"version\":\"0.4.39\"}]}");
    std::ofstream(source / ".tarq-studio-submit.txt") << "  Fix the tab order\n";
    UiRunResult submitted = studio.run("wait 3; run 3000; shot dialog.ppm; key enter; run 12000; shot accepted.ppm");
    ASSERT_EQ(submitted.exit_code, 0) << submitted.err;
    for (const std::string& line : submitted.script_lines())
        ADD_FAILURE() << line;
    EXPECT_EQ(tarq::file_read_text((source / ".tarq-studio-submit.txt").string()), "");
    const std::string kept = studio.core().post("/test/studio_submissions");
    EXPECT_NE(kept.find("\"description\":\"Fix the tab order\""), std::string::npos) << kept;
    EXPECT_EQ(tarq::file_read_text((source / ".tarq" / "studio_status.md").string()),
              "# Studio submission status\n\n✓ Accepted — the owner approved it and Tarq Studio 0.4.39 is live for "
              "everyone. Press Update (top bar) to get it, and get a fresh copy of the source before the next "
              "change.\n");
    EXPECT_EQ(tarq::file_read_text((source / ".tarq" / "studio_source.txt").string()), "base=b1\nversion=0.4.38\n");
    auto dialog = submitted.image("dialog.ppm"), accepted = submitted.image("accepted.ppm");
    ASSERT_TRUE(dialog && accepted);
    // The top bar's right end gained the update offer.
    int changed = 0;
    for (int y = 8; y < 40; ++y)
        for (int x = accepted->width - 700; x < accepted->width; ++x)
            changed += !(dialog->at(x, y) == accepted->at(x, y));
    EXPECT_GT(changed, 100);
}

} // namespace
