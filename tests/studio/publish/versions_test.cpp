// Version folders on real files: the paths, the two path tests and the copy with its skip rules.
#include "studio/publish/publish.h"

#include "tests/support/workspace.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace studio;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Every regular file below the folder, relative, with its bytes.
std::map<std::string, std::string> files_below(const std::string& folder) {
    std::map<std::string, std::string> files;
    // is_regular_file follows links, so a link to a file has to be left out by the second test.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

// The length is given because the bytes hold zeros, at which a plain C string would end. 24 counts
// the 23 bytes written here and the literal's closing zero. \xff and \xfe cannot occur in UTF-8,
// so a copy that treated the file as text would show.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\xff\x00\xfe", 24);

TEST(VersionFolders, PathsAndThePathTests) {
    TempWorkspace ws;
    // The workspace is still empty: the path is put together from the name and number and need not
    // exist.
    EXPECT_EQ(version_folder_path("hello", 12), "hello/.tarq/versions/v12");
    ws.write("hello/main.tq", "x");
    // Parts that do not exist yet are fine, as in gone/a, since folders can be made there. A file
    // anywhere along the path, even as its last part, is not.
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"hello/main.tq/x", false}, {"hello/new/deeper", true}, {"hello", true}, {"hello/main.tq", false}, {"gone/a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folders_along_path_ok(c.path), c.ok);
    }
    fs::create_directories(ws.at("elsewhere/.tarq/versions"));
    // Two places for a link: "linked" is itself one, while in "meta" the project is a real folder
    // and the link sits further down, at .tarq/versions.
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("linked"));
    fs::create_directories(ws.at("meta/.tarq"));
    fs::create_directory_symlink(ws.at("elsewhere/.tarq/versions"), ws.at("meta/.tarq/versions"));
    fs::create_directory_symlink(ws.at("hello"), ws.at("via"));
    // Here the two tests differ: this one follows links, and versions_path_free_of_links refuses
    // them.
    EXPECT_TRUE(folders_along_path_ok("via/new")) << "a link to a folder counts as a folder";
    EXPECT_TRUE(versions_path_free_of_links("hello"));
    EXPECT_TRUE(versions_path_free_of_links("not-made-yet"));
    EXPECT_FALSE(versions_path_free_of_links("linked"));
    EXPECT_FALSE(versions_path_free_of_links("meta"));
}

TEST(VersionFolders, StudioMadeFiles) {
    // Letter case does not matter, and an empty path counts as made by Studio too.
    for (const char* made : {"", "CLAUDE.md", "claude.md", "Tarq_For_AI.md", "Desktop app/Hello", "desktop APP/x/y",
                             "Phone app/index.html"})
        EXPECT_TRUE(is_studio_made_file(made)) << made;
    // Names count at the top of the project only, so notes/Claude.md is the user's own. "Desktop
    // app" without a slash is not a path inside that folder, and "Desktop apps/x" merely begins
    // alike.
    for (const char* own : {"AGENTS.md", "GEMINI.md", "notes/Claude.md", "Desktop app", "Desktop apps/x", "main.tq"})
        EXPECT_FALSE(is_studio_made_file(own)) << own;
}

TEST(VersionCopy, CopiesExactlyTheProjectFilesByteForByte) {
    TempWorkspace ws;
    // Each file holds its own name, so contents that ended up under the wrong path would show.
    for (const char* name : {"main.tq", "lib/util.tq", ".gitignore", ".tarq/live.json", "CLAUDE.md", "Desktop app/hello",
                             "Phone app/index.html", "notes/Claude.md", "AGENTS.md", ".hidden/inside.tq"})
        ws.write(std::string("hello/") + name, std::string("bytes of ") + name);
    ws.write("hello/pic.png", kPng);
    ws.write("outside/secret.tq", "not in the project");
    // One link to a folder and one to a file: following either would bring the text of
    // outside/secret.tq into the version.
    fs::create_directory_symlink(ws.at("outside"), ws.at("hello/linked"));
    fs::create_symlink(ws.at("outside/secret.tq"), ws.at("hello/linked.tq"));
    // The target lies inside the source. Passing over .tarq keeps the copy from taking in its own
    // output.
    const CopyOutcome outcome = version_copy_files("hello", "hello/.tarq/versions/v1");
    EXPECT_TRUE(outcome.done()) << outcome.file << ": " << outcome.reason;
    const std::map<std::string, std::string> expected = {
        {"main.tq", "bytes of main.tq"},
        {"lib/util.tq", "bytes of lib/util.tq"},
        {"notes/Claude.md", "bytes of notes/Claude.md"},
        {"AGENTS.md", "bytes of AGENTS.md"},
        {"pic.png", kPng},
    };
    EXPECT_EQ(files_below(ws.at("hello/.tarq/versions/v1")), expected);
}

TEST(VersionCopy, PassesOverPlacesTakenAndKeepsCopyingTheRest) {
    TempWorkspace ws;
    ws.write("v/a.tq", "new a");
    // The next three clashes are a folder where a file should go, a file where a folder should go
    // and, in p/lib, a link leading out of the project.
    ws.write("v/dir.tq", "a file whose place a folder takes");
    ws.write("v/blocked/b.tq", "a file under a file");
    // Last by name, to show that copying goes on after the places it passed over.
    ws.write("v/z.tq", "new z");
    ws.write("p/a.tq", "old a");
    fs::create_directories(ws.at("p/dir.tq"));
    ws.write("p/blocked", "a file where a folder belongs");
    ws.write("p/keep.tq", "not in the version");
    fs::create_directories(ws.at("outside"));
    fs::create_directory_symlink(ws.at("outside"), ws.at("p/lib"));
    ws.write("v/lib/through.tq", "must not land outside");
    const CopyOutcome outcome = version_copy_files("v", "p");
    // A place that is taken is passed over and does not count as a stop, so the outcome is still
    // done.
    EXPECT_TRUE(outcome.done()) << outcome.file << ": " << outcome.reason;
    EXPECT_EQ(read_file(ws.at("p/a.tq")), "new a");
    EXPECT_EQ(read_file(ws.at("p/z.tq")), "new z");
    EXPECT_TRUE(fs::is_directory(ws.at("p/dir.tq")));
    EXPECT_EQ(read_file(ws.at("p/blocked")), "a file where a folder belongs");
    EXPECT_EQ(read_file(ws.at("p/keep.tq")), "not in the version");
    // Writing v/lib/through.tq through the link would have put the file here.
    EXPECT_TRUE(fs::is_empty(ws.at("outside")));
    // A source folder that does not exist gives nothing to copy, which also counts as done.
    EXPECT_TRUE(version_copy_files("linked-nowhere", "p").done());
}

// As root the test runs again as nobody, for whom the mode 000 file cannot be read.
TEST(VersionCopy, StopsAtAFileItCannotReadOrWrite) {
    // Permission bits do not hold root back, so neither stop below could be brought about as root.
    if (tarq::testing::ran_as_nobody())
        return;
    TempWorkspace ws;
    ws.write("p/a.tq", "a");
    // The locked file lies between two readable ones, so the outcome has to name b.tq and not
    // merely the first or last file.
    const std::string locked = ws.write("p/b.tq", "b");
    ws.write("p/c.tq", "c");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    CopyOutcome outcome = version_copy_files("p", "v1");
    EXPECT_EQ(outcome.stop, CopyStop::Read);
    EXPECT_EQ(outcome.file, "b.tq");
    EXPECT_TRUE(outcome.reason.starts_with("Permission denied")) << outcome.reason;
    // The source must therefore be read before its target is created.
    EXPECT_FALSE(fs::exists(ws.at("v1/b.tq"))) << "never an empty file in its place";
    // Readable again, so the second copy can stop for no other reason than the write.
    ASSERT_EQ(chmod(locked.c_str(), 0600), 0);

    fs::create_directories(ws.at("v2"));
    // Mode 0500 lets the folder be listed and entered, but no file can be created in it, so
    // already a.tq fails.
    ASSERT_EQ(chmod(ws.at("v2").c_str(), 0500), 0);
    outcome = version_copy_files("p", "v2");
    EXPECT_EQ(outcome.stop, CopyStop::Write);
    EXPECT_EQ(outcome.file, "a.tq");
    EXPECT_TRUE(outcome.reason.starts_with("Permission denied")) << outcome.reason;
    ASSERT_EQ(chmod(ws.at("v2").c_str(), 0700), 0);
}

} // namespace
