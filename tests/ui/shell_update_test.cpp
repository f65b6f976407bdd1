// Self-update under Xvfb: the local Core offers a newer Studio, Update installs the release of a
// loopback release server and the new program starts in Studio's place; a bad release says why and
// leaves Update to be pressed again.
#include "tests/support/release.h"
#include "tests/support/studio_session.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// One signed-in Studio whose Core offers 9.0.0, with a release server and a data folder of its
// own, so no test sees what another one installed.
struct UpdateRun {
    StudioSession studio;
    TestServer releases;
    TempDir data;

    UpdateRun() {
        studio.sign_in("ada@example.com");
        studio.core().set_studio_version("9.0.0");
    }
    // Shows whether the new program started: its path goes out in TARQ_TEST_MARKER, and the tests
    // read the file or check that it is absent.
    fs::path marker() const { return data.path() / "marker"; }
    UiRunResult run(const std::string& script) const {
        // XDG_DATA_HOME moves the installation and the menu entry into the temporary folder, where
        // the tests look for them.
        return studio.run(UiRunOptions{.script = script,
                                       .env = {{"TARQ_RELEASE_URL", releases.url("")},
                                               {"XDG_DATA_HOME", data.str()},
                                               {"TARQ_TEST_MARKER", marker().string()}}});
    }
};

// The zip's single entry carries the bytes of the relaunch_marker test program under Studio's
// name. Mode 0100755 is a regular file with its execute bits set, which the relaunch needs.
Release marker_release(std::string_view version) {
    return release_of(version, zip_build({{"tarq-studio", read_file(test_program("relaunch_marker")), 0100755}}));
}

TEST(ShellUpdate, UpdateInstallsTheReleaseAndStudioReopensAsIt) {
    if (!release_key_available())
        GTEST_SKIP() << "a real release key is built in";
    UpdateRun update;
    serve_release(update.releases, marker_release("9.0.0"));
    const UiRunResult result = update.run("wait 3; run 1000; tap Update to 9.0.0; run 20000");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(update.marker()), "relaunched\n") << result.err;
    EXPECT_TRUE(fs::exists(update.data.path() / "applications" / "tarq-studio.desktop"));
}

TEST(ShellUpdate, AMenuEntryThatCannotBeWrittenStillReopensAsTheNewVersionWithANote) {
    if (!release_key_available())
        GTEST_SKIP() << "a real release key is built in";
    UpdateRun update;
    serve_release(update.releases, marker_release("9.0.0"));
    // A regular file in the folder's place makes every write below it fail, whatever rights the
    // user running the test has.
    write_file(update.data.path() / "applications", "a file where the menu's folder goes");
    const UiRunResult result = update.run("wait 3; run 1000; tap Update to 9.0.0; run 20000");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The new program got the note to show: its first line is the marker's, the second the note.
    const std::string marker = read_file(update.marker());
    EXPECT_TRUE(marker.starts_with("relaunched\nTarq Studio 9.0.0 is installed, but its menu entry couldn't be written: "))
        << marker << result.err;
    EXPECT_TRUE(fs::exists(update.data.path() / "tarq-studio" / "tarq-studio"));
}

TEST(ShellUpdate, ABadSignatureIsShownAndUpdateCanBePressedAgain) {
    if (!release_key_available())
        GTEST_SKIP() << "a real release key is built in";
    UpdateRun update;
    Release release = marker_release("9.0.0");
    // The signature is a genuine one, but over the manifest plus one line break, so it doesn't
    // match the bytes that are served.
    release.signature = release_sign(release.manifest + "\n");
    serve_release(update.releases, release);
    const UiRunResult result =
        update.run("wait 3; run 1000; tap Update to 9.0.0; run 3000; shot refused.ppm; tap Update to 9.0.0; run 3000");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A tap that finds no such label leaves a script line, so an empty list also shows that Update
    // was on screen for the second press.
    EXPECT_EQ(result.script_lines(), std::vector<std::string>{}) << result.err;
    EXPECT_FALSE(fs::exists(update.marker()));
    EXPECT_FALSE(fs::exists(update.data.path() / "tarq-studio"));
    // Each press has to ask for the manifest afresh: a count of 1 would mean that the second press
    // did nothing.
    int manifests = 0;
    for (const TestRequest& request : update.releases.requests())
        manifests += request.path == "/studio.json";
    EXPECT_EQ(manifests, 2);
}

} // namespace
