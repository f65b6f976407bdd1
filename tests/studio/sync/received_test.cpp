// Writing a teammate's text: what is refused (nothing made, nothing changed), what is made, and a
// full disk that leaves the old file whole.
#include "studio/sync/sync.h"

#include "tests/support/workspace.h"

#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace studio;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::names_in;
using tarq::testing::read_file;
using tarq::testing::TempDir;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Repeats a piece of several bytes, which the std::string(count, char) constructor cannot do.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Lays out one obstacle for each kind of refusal: a folder with a file's name, a plain file where
// a folder is needed, and links leading out of the workspace. Each has content that would show a
// write that got through.
class ReceivedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ws.write("r/main.tq", "main");
        ws.write("r/dir.md/inside.md", "inside");
        ws.write("r/a.md", "a file");
        outside.write("folder/x.md", "outside");
        outside.write("file.md", "outside file");
        fs::create_directory_symlink(outside.path() / "folder", ws.at("r/sub"));
        fs::create_symlink(outside.path() / "file.md", ws.at("r/t.md"));
        // Here the project folder itself is the link, so checking only the parts below the project
        // would miss it.
        fs::create_directory_symlink(outside.path() / "folder", ws.at("lp"));
    }
    TempWorkspace ws;
    TempDir outside;
};

TEST_F(ReceivedFiles, RefusesWhatWouldReplaceAFolderPassALinkOrNotFit) {
    // The letter takes two bytes in UTF-8, so 127 of them make 254 bytes. One more gives 256, over
    // the 255 bytes common file systems allow for a name.
    const std::string e127 = repeat("\xC3\xA9", 127);
    struct Case {
        std::string path;
        // The file name may have 200 bytes: 197 letters plus ".md" fit, 198 make 201 and are
        // refused. Folder names may be longer, as the 254-byte one shows.
        bool written;
    } cases[] = {
        {"r/dir.md", false},
        {"lp/x.md", false},
        {"r/sub/x.md", false},
        {"r/t.md", false},
        {"r/" + std::string(197, 'n') + ".md", true},
        {"r/" + std::string(198, 'n') + ".md", false},
        {"r/" + std::string(200, 'd') + "/x.md", true},
        {"r/" + e127 + "/x.md", true},
        {"r/" + e127 + "\xC3\xA9/x.md", false},
        {"r/a.md/b.md", false},
        {"r/a.md/x/c.md", false},
        {"r/n1/n2/f.md", true},
        {"r/./dot.md", false},
        {"r/../up.md", false},
        {"../up.md", false},
        {"/abs.md", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A successful write sets this key to "1" for its project, so it is emptied before each
        // case.
        state_set("preview.peer:r", "");
        state_set("preview.peer:lp", "");
        EXPECT_EQ(sync_write_received(c.path, "theirs"), c.written);
        if (c.written) {
            EXPECT_EQ(read_file(ws.at(c.path)), "theirs");
            EXPECT_EQ(state_get("preview.peer:r"), "1");
        } else {
            EXPECT_EQ(state_get("preview.peer:r"), "");
            EXPECT_EQ(state_get("preview.peer:lp"), "");
        }
    }
    // Nothing behind the refusals moved.
    EXPECT_EQ(read_file(ws.at("r/dir.md/inside.md")), "inside");
    EXPECT_EQ(read_file(ws.at("r/a.md")), "a file");
    // The folder behind two of the links must still list only its own file; a write through either
    // link would change x.md or add a name.
    EXPECT_EQ(names_in(outside.path() / "folder"), std::vector<std::string>{"x.md"});
    EXPECT_EQ(read_file(outside.path() / "file.md"), "outside file");
    EXPECT_TRUE(fs::is_symlink(ws.at("r/t.md")));
    EXPECT_FALSE(fs::exists(ws.at("up.md")));
    EXPECT_FALSE(fs::exists(ws.root() + "/../up.md"));
}

TEST_F(ReceivedFiles, AFullDiskLeavesTheOldFileWholeAndNoTemporary) {
    ws.write("r/notes.md", "the user's notes");
    const std::string theirs(4000, 'x');
    // The limit of 100 bytes stops the 4000-byte text partway, as a full disk would. Writing
    // straight into notes.md would already have destroyed the old text by then.
    bool written = tarq::testing::with_file_size_limit(100, [&] { return sync_write_received("r/notes.md", theirs); });
    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(ws.at("r/notes.md")), "the user's notes");
    for (const auto& name : names_in(ws.at("r")))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // The same call without the limit succeeds, so the failure above came from the limit and not
    // from the path or the text.
    EXPECT_TRUE(sync_write_received("r/notes.md", theirs));
    EXPECT_EQ(read_file(ws.at("r/notes.md")), theirs);
}

} // namespace
