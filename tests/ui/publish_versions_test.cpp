// The versions page as a user meets it, under Xvfb against a local Core: a note typed and v1
// published from the Publish card, the card after it and after an edit, and Preview refused while a
// check is under way. In both themes.
#include "tests/support/studio_session.h"

#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMain = "fn main():\n    print(\"hi\")\n";

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

TEST(PublishVersions, PublishFromTheCardWithANoteThenSeeTheEditAndAWaitingPreview) {
    for (const char* theme : {"Dark", "Light"}) {
        SCOPED_TRACE(theme);
        StudioSession studio;
        studio.sign_in("ada@example.com");
        studio.core().accept_publish_license("ada@example.com");
        write(studio.root() / "hello" / "main.tq", kMain);
        write(studio.root() / ".tarq" / "settings.txt", std::string("theme=") + theme + "\n");
        const std::string prefix = std::string(theme) + "-";

        UiRunResult published = studio.run(
            "wait 3; run 500; tap Versions; wait 3; shot " + prefix + "before.ppm; tap What changed in this version?; "
            "type First cut; wait 2; tap Publish v1; run 6000; wait 3; shot " + prefix + "published.ppm");
        ASSERT_EQ(published.exit_code, 0) << published.err;
        EXPECT_TRUE(published.script_lines().empty()) << published.err;
        const std::string live = read_file(studio.root() / "hello" / ".tarq" / "live.json");
        EXPECT_EQ(tarq::json_int(live, "version"), 1) << live;
        EXPECT_EQ(tarq::json_text(live, "history[0].note"), "First cut");
        EXPECT_TRUE(fs::exists(studio.root() / "hello" / ".tarq" / "versions" / "v1" / "main.tq"));

        // The next run's card counts the edit against v1 and offers v2; the note field is empty.
        write(studio.root() / "hello" / "main.tq", std::string(kMain) + "    print(\"more\")\n");
        UiRunResult edited = studio.run("wait 3; run 500; tap Versions; wait 3; shot " + prefix +
                                        "edited.ppm; tap Publish v2; wait 2");
        ASSERT_EQ(edited.exit_code, 0) << edited.err;
        EXPECT_TRUE(edited.script_lines().empty()) << edited.err;

        // A check the Core keeps silent for a while: Preview waits for it instead of taking its job.
        studio.core().post("/test/force", R"({"path":"/v1/check","status":200,"body":"{\"ok\":true}","silent_s":6})");
        studio.core().clear_log();
        UiRunResult waiting = studio.run("wait 3; run 500; key ctrl+shift+k; wait 2; tap Versions; wait 3; "
                                         "tap Preview the draft; wait 2; shot " + prefix + "waiting.ppm");
        ASSERT_EQ(waiting.exit_code, 0) << waiting.err;
        const std::string paths = studio.core().received_paths();
        EXPECT_NE(paths.find("/v1/check"), std::string::npos) << paths;
        EXPECT_EQ(paths.find("/v1/compile"), std::string::npos) << paths;
        for (const char* shot : {"before.ppm", "published.ppm", "edited.ppm", "waiting.ppm"})
            EXPECT_TRUE(waiting.image(prefix + shot) || published.image(prefix + shot) || edited.image(prefix + shot))
                << shot;
    }
}

} // namespace
