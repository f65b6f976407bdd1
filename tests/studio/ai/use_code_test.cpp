// "Use in editor" on real files: which file an entry's code goes to, what is refused, and what a
// failed write leaves behind.
#include "studio/ai/ai.h"
#include "studio/projects/projects.h"

#include "tests/studio/ai/ai_fixture.h"
#include "tests/support/fake_ai.h"

#include "runtime/files.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace tarq;
using namespace studio;
namespace fs = std::filesystem;
namespace fake_ai = tarq::testing::fake_ai;

namespace {

// Calls chat_use_in_editor on files in a temporary workspace and checks where the result shows:
// the file on disk, the editor's buffer with its unsaved mark, and the toast. One table covers how
// the target is chosen and when the code is refused; two further tests cover a write that fails
// and a target behind a symbolic link. State keys and toasts carry over from one call to the next,
// so each case resets what it depends on before it calls.
class UseInEditor : public tarq::testing::AiTest {};

// The two texts differ in one word and both are valid content for a file, so comparing a file with
// them tells whether it was overwritten or left alone.
const std::string kOld = "fn main():\n    print(\"old\")\n";
const std::string kCode = "fn main():\n    print(\"new\")\n";

TEST_F(UseInEditor, WritesTheEntrysCodeIntoItsTargetOrRefuses) {
    struct Case {
        const char* name;
        std::string text;       // the entry's text
        std::string entry_file; // the entry's own target
        std::string ai_file;    // the last request's file
        std::string project;
        std::optional<std::string> written; // the path that must hold the code afterwards
        std::string toast;                  // the toast's text, or the start of it
    };
    // The text before the fence must not reach the file: the expected content is kCode alone,
    // without "Here:".
    const std::string tq = "Here:\n" + fake_ai::fenced("tq", kCode);
    const std::string page = fake_ai::fenced("tqp", "# Plan\n- [ ] ship\n");
    const Case cases[] = {
        {"the entry's own file", tq, "hello/game.tq", "hello/main.tq", "hello", "hello/game.tq",
         "Put the AI's code in game.tq"},
        {"no entry file: the request's file", tq, "", "hello/lib.tq", "hello", "hello/lib.tq",
         "Put the AI's code in lib.tq"},
        {"neither: the project's main.tq", tq, "", "", "hello", "hello/main.tq", "Put the AI's code in main.tq"},
        {"no project at all", tq, "", "", "", std::nullopt,
         "Pick a project on the left first, then press \u201CUse in editor\u201D again"},
        {"an older answer keeps its own file", tq, "hello/old.tq", "hello/newer.tq", "hello", "hello/old.tq",
         "Put the AI's code in old.tq"},
        {"a page into its page", page, "hello/plan.tqp", "", "hello", "hello/plan.tqp",
         "Put the AI's code in plan.tqp"},
        {"a page never into a source file", page, "", "hello/main.tq", "hello", std::nullopt, "That's a page"},
        {"code never into a page", tq, "hello/plan.tqp", "", "hello", std::nullopt, "That's Tarq code"},
        {"a tag with a blank after tq yields no code", fake_ai::fenced("tq ", kCode), "hello/main.tq", "", "hello",
         std::nullopt, "This block has no code"},
        {"a tag with a carriage return", fake_ai::fenced("tq\r", kCode), "hello/main.tq", "", "hello", std::nullopt,
         "This block has no code"},
    };
    // An earlier row has put its code into one of the six files, so all of them get kOld again,
    // and the loaded: key of each is emptied so that no mark from that row survives.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"main.tq", "game.tq", "lib.tq", "old.tq", "newer.tq", "plan.tqp"}) {
            workspace().write(std::string("hello/") + file, kOld);
            state_set("loaded:hello/" + std::string(file), "");
        }
        // With "file" empty before the call, finding the target there afterwards shows that this
        // call opened it.
        state_set("tabs", "");
        state_set("file", "");
        state_set("ai.file", c.ai_file);
        state_set("proj", c.project);
        toasts_clear();

        chat_use_in_editor(c.text, c.entry_file);

        // Success and refusal both give exactly one toast. The assert also ends the test before
        // toasts[0] could be read from an empty list.
        const std::vector<std::string> toasts = toast_texts();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_NE(toasts[0].find(c.toast), std::string::npos) << toasts[0];
        // A refused row gets kCode here too, but it is never compared: an empty optional equals no
        // path, so target stays false and all six files must still hold kOld. For "no project at
        // all" that means not even main.tq may change.
        const std::string expected = c.written && c.written->ends_with(".tqp") ? "# Plan\n- [ ] ship\n" : kCode;
        for (const char* file : {"main.tq", "game.tq", "lib.tq", "old.tq", "newer.tq", "plan.tqp"}) {
            const std::string path = std::string("hello/") + file;
            const bool target = c.written == path;
            EXPECT_EQ(file_read_text(workspace().at(path)), target ? expected : kOld) << path;
            if (target) {
                EXPECT_EQ(state_get("file"), path) << "its tab is the open file";
                // Buffer and disk must agree after a successful write; otherwise the tab would
                // show other text than the file it stands for.
                EXPECT_EQ(state_get(buf_key(path)), expected);
                EXPECT_FALSE(is_unsaved(path));
            }
        }
    }
}

TEST_F(UseInEditor, AFailedWriteKeepsTheCodeUnsavedWithTheEditorsToast) {
    workspace().write("hello/main.tq", kOld);
    state_set("proj", "hello");
    toasts_clear();
    // No folder "gone": the write cannot be made and the file opens empty.
    chat_use_in_editor(fake_ai::fenced("tq", kCode), "hello/gone/x.tq");
    // The write must not create the missing folder to succeed. The code then exists in the buffer
    // alone, and the unsaved mark is what tells the user that it is not on disk.
    EXPECT_FALSE(fs::exists(workspace().at("hello/gone/x.tq")));
    EXPECT_EQ(state_get(buf_key("hello/gone/x.tq")), kCode);
    EXPECT_TRUE(is_unsaved("hello/gone/x.tq"));
    const std::vector<std::string> toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("can't write"), std::string::npos) << toasts[0];
    state_set("loaded:hello/gone/x.tq", "");
}

TEST_F(UseInEditor, NeverWritesThroughALinkOnTheWay) {
    // The folder lies beside the workspace root and its path begins with the root's, so a plain
    // prefix comparison of the two would wrongly count it as inside.
    const std::string outside = workspace().root() + "-outside";
    fs::create_directories(outside);
    workspace().write("hello/main.tq", kOld);
    // The links stand at two depths: a folder within the project, and the project folder itself.
    // In both targets the link is a parent of the file, not the file.
    fs::create_symlink(outside, workspace().at("hello/lib"));
    fs::create_symlink(outside, workspace().at("linked"));
    for (const char* target : {"hello/lib/x.tq", "linked/main.tq"}) {
        SCOPED_TRACE(target);
        toasts_clear();
        chat_use_in_editor(fake_ai::fenced("tq", kCode), target);
        const std::vector<std::string> toasts = toast_texts();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_NE(toasts[0].find("a link leads there"), std::string::npos) << toasts[0];
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // Removing a symbolic link takes away the link and not the folder it points to, so the outside
    // folder needs its own removal.
    fs::remove(workspace().at("hello/lib"));
    fs::remove(workspace().at("linked"));
    fs::remove_all(outside);
}

} // namespace
