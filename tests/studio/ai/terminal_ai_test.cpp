// The Terminal AI card's logic: the focus file's lines and when it is written, and what each item of
// the "Start an AI" menu asks for.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

using FocusFile = AiTest;

TEST_F(FocusFile, FiveLinesFromTheProjectTheSelectionAndTheOpenFile) {
    struct Case {
        const char* proj;
        const char* selected;
        const char* file;
        const char* lines;
    } cases[] = {
        {"", "", "", "- Project: (none selected)\n- Selected in the library: (nothing)\n- Open file in the editor: (none)\n"},
        {"hello", "hello/lib", "hello/main.tq",
         "- Project: hello\n- Selected in the library: hello/lib\n- Open file in the editor: hello/main.tq\n"},
        // As the state holds them: no quoting, also for a name with a line break in it.
        {"my \"app\"", "my \"app\"/a\nb", "",
         "- Project: my \"app\"\n- Selected in the library: my \"app\"/a\nb\n- Open file in the editor: (none)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        state_set("proj", c.proj);
        state_set("selected", c.selected);
        state_set("file", c.file);
        EXPECT_EQ(focus_file_step(), "");
        const std::string expected =
            std::string("# What the user is looking at in Tarq Studio right now\n\n") + c.lines;
        EXPECT_EQ(read_file(workspace().at(".tarq/focus.md")), expected);
        EXPECT_EQ(state_get("focus.last"), expected);
    }
}

TEST_F(FocusFile, WrittenOnlyWhenItsTextChanges) {
    fs::remove_all(workspace().root());
    EXPECT_EQ(focus_file_step(), "");
    const std::string path = workspace().at(".tarq/focus.md");
    ASSERT_TRUE(fs::is_regular_file(path));

    // The card does not look at the disk: deleted from outside, it stays away while nothing changes.
    fs::remove(path);
    EXPECT_EQ(focus_file_step(), "");
    EXPECT_FALSE(fs::exists(path));

    state_set("file", "hello/main.tq");
    EXPECT_EQ(focus_file_step(), "");
    EXPECT_TRUE(read_file(path).ends_with("- Open file in the editor: hello/main.tq\n"));
}

TEST_F(FocusFile, AFileThatCannotBeWrittenIsTriedAgainOnlyAfterAChange) {
    workspace().write(".tarq", "a file where the folder belongs");
    const std::string failure = focus_file_step();
    EXPECT_TRUE(failure.starts_with("make_dir " + workspace().at(".tarq") + ": ")) << failure;
    EXPECT_EQ(focus_file_step(), "");
    state_set("proj", "hello");
    EXPECT_EQ(focus_file_step(), failure);
}

TEST_F(FocusFile, NotWrittenThroughALinkedMetaFolder) {
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), workspace().at(".tarq"));
    EXPECT_EQ(focus_file_step(), "");
    EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{});
}

TEST(TerminalAiMenu, StartItemsTypeACommandAndInstallHelpOnlyOpensAPage) {
    struct Case {
        const char* chosen;
        const char* typed;
        const char* page;
    } cases[] = {
        {"Claude Code  (claude)", "claude\r", ""},
        {"Codex  (codex)", "codex\r", ""},
        {"Gemini  (gemini)", "gemini\r", ""},
        {"-", "", ""},
        {"Install help > Claude Code", "", "https://www.anthropic.com/claude-code"},
        {"Install help > Codex", "", "https://developers.openai.com/codex/cli"},
        {"Install help > Gemini", "", "https://github.com/google-gemini/gemini-cli"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(terminal_ai_menu_action(c.chosen), (TerminalAiAction{.typed = c.typed, .page = c.page}));
    }
    // The menu offers exactly the rows above but the last, in that order.
    std::vector<std::string> offered;
    for (const auto& c : cases)
        if (*c.chosen)
            offered.push_back(c.chosen);
    EXPECT_EQ(terminal_ai_menu_items(), offered);
}

} // namespace
