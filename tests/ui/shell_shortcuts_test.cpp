// Keyboard shortcuts of the main screen pressed through the X server, as a keyboard presses them:
// Ctrl+Enter in the focused code editor starts the preview and types nothing into the file.
#include "tests/support/studio_session.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace tarq::testing;

namespace {

TEST(ShellShortcuts, CtrlEnterInTheEditorStartsThePreviewAndLeavesTheFileAlone) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    // The first run makes "hello"; the second presses the keys in its editor.
    ASSERT_EQ(studio.run("wait 3").exit_code, 0);
    const std::filesystem::path main_tq = studio.root() / "hello" / "main.tq";
    const std::string before = read_file(main_tq);
    ASSERT_FALSE(before.empty());
    studio.core().clear_log();
    // No script: a script's run takes no input from the X server. The click puts the focus into the
    // editor (the centre of the window, below the tab strip); the window closes three seconds later.
    UiRunResult run = studio.run({
        .env = {{"X_KEYS_WINDOW", "Tarq Studio"}, {"X_KEYS_CLICK", "700,300"}, {"X_KEYS", "Control_L+Return"}},
        .beside = test_program("x_keys"),
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("pressed"), std::string::npos) << run.out;
    // Autosave writes every edit at once: a line break typed into the editor would be on disk.
    EXPECT_EQ(read_file(main_tq), before);
    EXPECT_NE(studio.core().received_paths().find("/v1/compile"), std::string::npos) << studio.core().received_paths();
}

} // namespace
