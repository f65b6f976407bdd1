// The files for AI agents in a temporary workspace root: what a fresh root gets, which older and
// user-written files stay or go, the developer addendum, and roots whose folders are links or files.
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

// The list that Studio replaces, recognised by its exact text. Changing a single byte here would
// turn it into a file that counts as the user's own.
constexpr std::string_view kOlderList = "{\n  \"permissions\": {\n    \"deny\": [\n      \"Edit(/.tarq/**)\",\n"
                                        "      \"Edit(/**/.tarq/**)\",\n      \"Edit(/.claude/**)\",\n"
                                        "      \"Read(~/.config/tarq/**)\",\n      \"Read(~/.ssh/**)\",\n"
                                        "      \"Bash(ln:*)\"\n    ]\n  }\n}\n";
// The older list with two more entries, the Bash rules for .config/tarq and tarq/keys.
constexpr std::string_view kList = "{\n  \"permissions\": {\n    \"deny\": [\n      \"Edit(/.tarq/**)\",\n"
                                   "      \"Edit(/**/.tarq/**)\",\n      \"Edit(/.claude/**)\",\n"
                                   "      \"Read(~/.config/tarq/**)\",\n      \"Bash(*.config/tarq*)\",\n"
                                   "      \"Bash(*tarq/keys*)\",\n      \"Read(~/.ssh/**)\",\n"
                                   "      \"Bash(ln:*)\"\n    ]\n  }\n}\n";
// The end of the generated instructions. The tests use it to tell whether anything, such as the
// developer addendum, follows.
constexpr std::string_view kLastLine = "- Never edit anything in .tarq folders (only read them), and never touch "
                                       "anything outside this folder (.tarq-learned/ is the one place you may add "
                                       "files outside a project).\n";

using AgentFiles = AiTest;

// symlink_status does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

TEST_F(AgentFiles, AFreshRootGetsTheFiveFilesWithTheCoresGuideAndNoRootClaudeMd) {
    sign_in("ada@example.com");
    // Even the root folder is missing, so the call has to create it along with the files.
    fs::remove_all(workspace().root());
    EXPECT_EQ(ai_workspace_files_write(), "");

    // The other tests put a guide into the state themselves. Here it has to be there after the
    // call, and the file must hold the same text.
    const std::string guide = state_get("guide");
    EXPECT_FALSE(guide.empty());
    EXPECT_EQ(read_file(workspace().at(".tarq/TARQ_FOR_AI.md")), guide);
    // The length guards the literal above, where a slip in one of its many pieces would be hard to
    // see.
    EXPECT_EQ(kList.size(), 261u);
    EXPECT_EQ(read_file(workspace().at(".claude/settings.json")), kList);
    const std::string text = read_file(workspace().at(".claude/CLAUDE.md"));
    EXPECT_TRUE(text.starts_with("# Tarq Studio workspace\nEach folder here is a Tarq project (the program starts "
                                 "in its main.tq).\n- BEFORE EVERY REQUEST read .tarq/focus.md"));
    EXPECT_TRUE(text.ends_with(kLastLine));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    // All three instruction files hold the same text, each under the name another assistant looks
    // for.
    EXPECT_EQ(read_file(workspace().at("AGENTS.md")), text);
    EXPECT_EQ(read_file(workspace().at("GEMINI.md")), text);
    EXPECT_FALSE(exists(workspace().at("CLAUDE.md")));
}

TEST_F(AgentFiles, OnlyTheExactOlderPermissionListIsReplaced) {
    state_set("guide", "G");
    EXPECT_EQ(kOlderList.size(), 204u);
    const std::string own = "{\"permissions\":{\"allow\":[\"Bash(ls)\"]}}\n";
    // Only the full 204 characters are replaced. Without the final newline (203) or with one space
    // more (205) the file stays as it is, and so does an empty one.
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {std::string(kOlderList), std::string(kList)},
        {std::string(kOlderList.substr(0, kOlderList.size() - 1)), std::string(kOlderList.substr(0, 203))},
        {std::string(kOlderList) + " ", std::string(kOlderList) + " "},
        {own, own},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        workspace().write(".claude/settings.json", c.before);
        EXPECT_EQ(ai_workspace_files_write(), "");
        EXPECT_EQ(read_file(workspace().at(".claude/settings.json")), c.after);
    }
}

TEST_F(AgentFiles, OldRootFilesGoByTheirRules) {
    state_set("guide", "G");
    // A root CLAUDE.md goes when its text contains "Tarq Studio workspace" anywhere, even in the
    // middle of a sentence; otherwise it stays, also when empty. TARQ_FOR_AI.md goes whatever it
    // holds, because the guide now lives in .tarq.
    struct Case {
        const char* name;
        const char* text;
        bool stays;
    } cases[] = {
        {"CLAUDE.md", "# Tarq Studio workspace\nolder instructions\n", false},
        {"CLAUDE.md", "Notes for this Tarq Studio workspace, mine\n", false},
        {"CLAUDE.md", "# My own notes\n", true},
        {"CLAUDE.md", "", true},
        {"TARQ_FOR_AI.md", "an older guide", false},
        {"TARQ_FOR_AI.md", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        workspace().write(c.name, c.text);
        EXPECT_EQ(ai_workspace_files_write(), "");
        EXPECT_EQ(exists(workspace().at(c.name)), c.stays);
        // Clears away a file that stayed before the next row; for one already gone, remove does
        // nothing.
        fs::remove(workspace().at(c.name));
    }
}

TEST_F(AgentFiles, InstructionFilesTheUserWroteStayAndStudiosOwnAreRenewed) {
    state_set("guide", "G");
    const char* names[] = {"AGENTS.md", "GEMINI.md", ".claude/CLAUDE.md"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The words alone do not make the file Studio's own; the "# " of the heading is missing.
        // This is stricter than the rule for the root CLAUDE.md.
        workspace().write(name, "# My agent rules\nTarq Studio workspace, but no marker line\n");
        EXPECT_EQ(ai_workspace_files_write(), "");
        EXPECT_EQ(read_file(workspace().at(name)), "# My agent rules\nTarq Studio workspace, but no marker line\n");

        // The heading counts on the second line too. The file is then replaced as a whole, and the
        // line before the heading goes with it.
        workspace().write(name, "stale\n# Tarq Studio workspace\nold text\n");
        EXPECT_EQ(ai_workspace_files_write(), "");
        const std::string renewed = read_file(workspace().at(name));
        EXPECT_TRUE(renewed.starts_with("# Tarq Studio workspace\n"));
        EXPECT_TRUE(renewed.ends_with(kLastLine));
        fs::remove(workspace().at(name));
    }
}

TEST_F(AgentFiles, TheDeveloperAddendumComesAndGoesWithTheDeveloperView) {
    state_set("guide", "G");
    state_set("se.role", "developer");
    const std::string addendum = ai_dev_mode_instructions();
    // With an empty addendum the ends_with checks below would pass without showing anything.
    ASSERT_FALSE(addendum.empty());
    EXPECT_EQ(ai_workspace_files_write(), "");
    for (const char* name : {".claude/CLAUDE.md", "AGENTS.md", "GEMINI.md"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(workspace().at(name)).ends_with(std::string(kLastLine) + addendum));
    }

    // The role stays "developer"; this key alone switches back to the normal view. The next write
    // has to take the addendum out of files that already have it.
    state_set("se.normal", "1");
    EXPECT_EQ(ai_workspace_files_write(), "");
    for (const char* name : {".claude/CLAUDE.md", "AGENTS.md", "GEMINI.md"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(workspace().at(name)).ends_with(kLastLine));
    }
}

TEST_F(AgentFiles, NothingIsWrittenThroughALinkedFolder) {
    state_set("guide", "G");
    for (const char* folder : {".claude", ".tarq"}) {
        SCOPED_TRACE(folder);
        TempDir elsewhere;
        // The name has to be free before the link can be made, and in the second round the first
        // one has already written a real .tarq folder.
        fs::remove_all(workspace().at(folder));
        fs::create_directory_symlink(elsewhere.path(), workspace().at(folder));

        const std::string failure = ai_workspace_files_write();
        EXPECT_EQ(failure, "\"" + std::string(folder) + "\" in the workspace is a link; Studio writes nothing "
                                                          "through it");
        // An empty target shows that the link was noticed before the first write, not after it.
        EXPECT_EQ(names_in(elsewhere.path()), std::vector<std::string>{});
        // The other files are still written.
        EXPECT_TRUE(read_file(workspace().at("AGENTS.md")).starts_with("# Tarq Studio workspace\n"));
        // Removes the link and not its target, so the next round has just one linked folder.
        fs::remove(workspace().at(folder));
    }
}

TEST_F(AgentFiles, AFailureIsReportedOnceAndTheSetUpIsNotTriedEveryFrame) {
    state_set("guide", "G");
    state_set("cc.ready", "");
    // A plain file under this name makes creating the folder fail, while the rest of the root can
    // still be written.
    workspace().write(".claude", "a file where the folder belongs");

    const std::string failure = terminal_ai_setup_step();
    EXPECT_TRUE(failure.starts_with("make_dir " + workspace().at(".claude") + ": ")) << failure;
    // Set in spite of the failure. This is what keeps the next frames from trying, and reporting,
    // the same thing again.
    EXPECT_EQ(state_get("cc.ready"), "1");
    EXPECT_EQ(read_file(workspace().at(".tarq/TARQ_FOR_AI.md")), "G");
    EXPECT_TRUE(read_file(workspace().at("GEMINI.md")).starts_with("# Tarq Studio workspace\n"));

    // The deleted file serves as a probe: it would reappear if the second step wrote anything.
    fs::remove(workspace().at("GEMINI.md"));
    EXPECT_EQ(terminal_ai_setup_step(), "");
    EXPECT_FALSE(exists(workspace().at("GEMINI.md")));
    // Emptied by sign-out or a switch of the developer view: written again.
    state_set("cc.ready", "");
    // The file is still in the way, so the same failure is reported again while the other files
    // are written.
    EXPECT_FALSE(terminal_ai_setup_step().empty());
    EXPECT_TRUE(exists(workspace().at("GEMINI.md")));
}

} // namespace
