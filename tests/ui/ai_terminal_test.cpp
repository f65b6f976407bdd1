// Terminal AI under Xvfb with a real pseudo-terminal, tried as a new user would: the tab starts a
// login shell in the workspace root that takes the keys at once and keeps running behind another
// tab, "Start an AI" types a tool's command (a stub that only the login profile puts on PATH),
// "Install help" opens the tool's page, and "Restart the terminal" gives a fresh shell. The files
// for AI agents are on disk by then.
#include "tests/support/studio_session.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(AiTerminal, ANewUserRunsTheirOwnToolInTheWorkspaceRoot) {
    StudioSession studio;
    studio.set_shell("/bin/bash");
    studio.sign_in("ada@example.com");
    // Where npm or pip would have put the tool: only the login profile adds it to PATH.
    const fs::path tools = studio.home() / "ai-tools";
    fs::create_directories(tools);
    // It notes where it ran and which shell started it.
    write_file(tools / "codex", "#!/bin/sh\npwd > \"$HOME/codex-ran.txt\"\necho $PPID >> \"$HOME/codex-ran.txt\"\n");
    chmod((tools / "codex").c_str(), 0755);
    write_file(studio.home() / ".profile", "PATH=\"$HOME/ai-tools:$PATH\"\nexport PATH\n");

    UiRunResult run = studio.run(
        "wait 3; tap Terminal AI; wait 3; "
        "type pwd > pwd.txt && echo $$ >> shells.txt; key enter; run 3000; "
        "tap Claude; wait 2; tap Terminal AI; wait 2; "
        // Each shell has time to start and run what it was typed before the next step ends it.
        "tap Start an AI; wait 2; tap Codex  (codex); run 3000; shot ran.ppm; "
        "tap Start an AI; wait 2; tap Install help; wait 2; tap Codex; wait 2; "
        "tap Restart the terminal; wait 3; "
        "type pwd > pwd2.txt && echo $$ >> shells.txt; key enter; run 3000; shot restarted.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});

    const std::string root = studio.root().string();
    EXPECT_EQ(read_file(studio.root() / "pwd.txt"), root + "\n");
    EXPECT_EQ(read_file(studio.root() / "pwd2.txt"), root + "\n");
    const std::vector<std::string> shells = lines_of(read_file(studio.root() / "shells.txt"));
    ASSERT_EQ(shells.size(), 2u);
    EXPECT_NE(shells[0], shells[1]);
    // The shell kept running while the Claude tab showed: the tool ran in the first one.
    EXPECT_EQ(lines_of(read_file(studio.home() / "codex-ran.txt")), (std::vector<std::string>{root, shells[0]}));
    // Only the install page was opened; the start item typed its command instead.
    EXPECT_EQ(studio.opener().wait_for(1), std::vector<std::string>{"https://developers.openai.com/codex/cli"});

    for (const char* name : {".tarq/TARQ_FOR_AI.md", ".claude/settings.json", ".claude/CLAUDE.md", "AGENTS.md",
                             "GEMINI.md", ".tarq/focus.md"})
        EXPECT_TRUE(fs::is_regular_file(studio.root() / name)) << name;
    EXPECT_FALSE(fs::exists(studio.root() / "CLAUDE.md"));
    EXPECT_TRUE(read_file(studio.root() / ".tarq" / "focus.md").find("- Project: hello\n") != std::string::npos);
    EXPECT_TRUE(run.image("ran.ppm") && run.image("restarted.ppm"));
}

} // namespace
