// The kept versions as a user works with them, under Xvfb against a local Core: three versions
// listed newest first, one made live again, one restored into the draft through its dialog, and
// one run as the preview.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string main_of(int v) { return "fn main():\n    print(\"kept version " + std::to_string(v) + "\")\n"; }

TEST(PublishHistory, RollbackRestoreAndPreviewOfKeptVersions) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path project = studio.root() / "hello";
    write(project / "main.tq", "fn main():\n    print(\"the draft\")\n");
    write(project / "draft-only.tq", "x = 1\n");
    for (int v = 1; v <= 3; ++v)
        write(project / ".tarq" / "versions" / ("v" + std::to_string(v)) / "main.tq", main_of(v));
    write(project / ".tarq" / "live.json",
          R"({"version":3,"history":[{"v":"1","note":"First","when":"1700000000"},{"v":"2","note":"",)"
          R"("when":"1700086400"},{"v":"3","note":"Third","when":"1700172800"}]})");

    // Real time, not frames, around the Preview: on a busy machine the restore is let settle before the
    // tap, and the build is given time to reach the Core.
    UiRunResult run = studio.run(
        "wait 3; run 500; tap Versions; wait 3; shot rows.ppm; tap Make this version live again; run 4000; wait 3; "
        "shot rolled.ppm; tap Restore: put this version's files back; wait 3; shot dialog.ppm; key enter; wait 3; "
        "shot restored.ppm; run 1500; tap Versions; wait 3; tap Preview this version; run 10000; wait 3; shot preview.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.script_lines().empty()) << run.err;

    const std::string live = read_file(project / ".tarq" / "live.json");
    EXPECT_EQ(tarq::json_int(live, "version"), 2) << live;
    EXPECT_EQ(tarq::json_len(live, "history"), 3);
    // The first Restore is the newest row's, v3.
    EXPECT_EQ(read_file(project / "main.tq"), main_of(3));
    EXPECT_FALSE(fs::exists(project / "draft-only.tq"));

    int desktop = 0, previews = 0;
    for (const auto& request : studio.core().received()) {
        if (request.path != "/v1/compile")
            continue;
        const std::string files = tarq::json_text(request.body, "files");
        if (tarq::json_has(request.body, "publish"))
            desktop += files.find("kept version 2") != std::string::npos;
        else if (!tarq::json_has(request.body, "preview"))
            previews += files.find("kept version 3") != std::string::npos;
    }
    EXPECT_EQ(desktop, 1) << "the rollback rebuilds the desktop app from v2";
    EXPECT_EQ(previews, 1) << "the newest row's Preview builds v3";
    for (const char* shot : {"rows.ppm", "rolled.ppm", "dialog.ppm", "restored.ppm", "preview.ppm"})
        EXPECT_TRUE(run.image(shot)) << shot;
}

} // namespace
