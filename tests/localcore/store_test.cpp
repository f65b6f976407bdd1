// The store in-process, on real files in a temporary folder.
#include "localcore/store.h"

#include "tests/support/support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using localcore::Record;
using localcore::Store;
using localcore::Table;
using tarq::testing::read_file;
using tarq::testing::TempDir;
using tarq::testing::write_file;

namespace {

// The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops
// the file type, so a 0755 folder compares equal to plain 0755. lstat describes a link itself and
// not what it points to.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Store, RecordsComeBackByteForByteAfterReopening) {
    TempDir dir;
    std::string folder = dir.str() + "/data";
    // Each entry aims at one way a format of lines and tabs could lose data: a tab in a key, line
    // ends and a backslash in fields, a literal backslash followed by "t" that must not come back
    // as a tab, and two empty fields, which must stay different from no fields at all.
    Table written = {
        {"plain", {"a", "b"}},
        {"tab\tkey", {"line\nbreak", "cr\rhere", "back\\slash", "\\t literally"}},
        {"empty fields", {"", ""}},
        {"no fields", {}},
        {"utf-8 \xC3\xA9", {"\xF0\x9F\x98\x80"}},
    };
    {
        // The inner scope destroys this store before the next one opens the folder, so the
        // comparison below rests on what the files hold and not on memory.
        Store store;
        ASSERT_EQ(store.open(folder), "");
        for (const auto& [key, record] : written)
            ASSERT_EQ(store.put("things", key, record), "");
        ASSERT_EQ(store.put("things", "gone", {"x"}), "");
        // An erase has to outlive the reopening too: "gone" is not in the expected table, so
        // comparing whole tables fails if it returns.
        ASSERT_EQ(store.erase("things", "gone"), "");
    }
    Store reopened;
    ASSERT_EQ(reopened.open(folder), "");
    EXPECT_EQ(reopened.table("things"), written);
    EXPECT_TRUE(reopened.table("other").empty());
}

TEST(Store, FolderAndFilesArePrivateAlsoWhenTheyWereNot) {
    TempDir dir;
    std::string folder = dir.str() + "/data";
    std::filesystem::create_directory(folder);
    // chmod sets the mode exactly, while a mode given at creation is cut by the umask, so the test
    // starts from 0755 and 0644 on every machine.
    chmod(folder.c_str(), 0755);
    // A device file as earlier versions wrote it: readable by everyone, no escapes.
    write_file(folder + "/devices.tsv", "dev-1\t00ff\tada@example.com\n");
    chmod((folder + "/devices.tsv").c_str(), 0644);
    Store store;
    ASSERT_EQ(store.open(folder), "");
    // No record has been put yet, so opening alone must have tightened both modes.
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder + "/devices.tsv"), 0600u);
    // The first piece of a line is the key and the rest are the fields, so the three pieces give
    // "dev-1" a record of two.
    EXPECT_EQ(store.table("devices"), (Table{{"dev-1", {"00ff", "ada@example.com"}}}));
    ASSERT_EQ(store.put("sessions", "tok", {"dev-1", "1.000"}), "");
    // This file did not exist at open, so it covers the mode of a newly made table, not a
    // corrected one.
    EXPECT_EQ(mode_of(folder + "/sessions.tsv"), 0600u);
}

TEST(Store, LeftoverTemporaryFilesGoAndNothingElse) {
    TempDir dir;
    std::string folder = dir.str() + "/data";
    write_file(folder + "/.devices.tsv.0123456789abcdef.tmp", "half a rec");
    write_file(folder + "/notes.txt", "mine");
    Store store;
    ASSERT_EQ(store.open(folder), "");
    EXPECT_FALSE(std::filesystem::exists(folder + "/.devices.tsv.0123456789abcdef.tmp"));
    EXPECT_EQ(read_file(folder + "/notes.txt"), "mine");
    ASSERT_EQ(store.put("devices", "d", {"s", "e"}), "");
    // The put may use a temporary file of its own under a name the test can't know, so the check
    // goes by the ending.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}

TEST(Store, UnusableFoldersAreRefusedAndLeftAsTheyWere) {
    TempDir dir;
    write_file(dir.path() / "elsewhere/devices.tsv", "dev-1\tff\tx@y\n");
    write_file(dir.path() / "a-file", "text");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "folder-link");
    // The good table beside the link shows that one bad table is enough to refuse the whole
    // folder.
    write_file(dir.path() / "linked-table/other.tsv", "k\tv\n");
    std::filesystem::create_symlink(dir.path() / "elsewhere/devices.tsv", dir.path() / "linked-table/devices.tsv");
    // The second record lacks its closing newline, which is what marks it as cut.
    write_file(dir.path() / "cut/devices.tsv", "dev-1\tff\tx@y\ndev-2\tf");
    std::filesystem::create_directories(dir.path() / "table-folder/devices.tsv");
    std::filesystem::create_directories(dir.path() / "fifo-table");
    ASSERT_EQ(mkfifo((dir.path() / "fifo-table/devices.tsv").c_str(), 0600), 0);   // no writer: an open would wait
    chmod((dir.path() / "elsewhere").c_str(), 0755);   // what the store would make 0700 if it went through
    unsigned target_mode = mode_of(dir.path() / "elsewhere");
    // The link appears in four spellings because a trailing slash or "/." makes the system resolve
    // the link first, so a check of the path exactly as given would see an ordinary folder.
    struct Case {
        const char* name;
        std::string folder;
        std::string says;
    } cases[] = {
        {"a link to a folder", dir.str() + "/folder-link", "is a link"},
        {"a link to a folder, with a slash", dir.str() + "/folder-link/", "is a link"},
        {"a link to a folder, with slash and dot", dir.str() + "/folder-link/.", "is a link"},
        {"a link to a folder, with two slashes", dir.str() + "/folder-link//", "is a link"},
        {"a table that is a FIFO", dir.str() + "/fifo-table", "devices.tsv in the data folder is not a regular file"},
        {"a regular file", dir.str() + "/a-file", "is not a folder"},
        {"below a regular file", dir.str() + "/a-file/data", "data folder"},
        {"a table file that is a link", dir.str() + "/linked-table", "devices.tsv in the data folder is a link"},
        {"a table cut mid-record", dir.str() + "/cut", "ends in the middle of a record"},
        {"a table that is a folder", dir.str() + "/table-folder", "not a regular file"},
        {"an empty path", "", "empty path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        // An empty string means success, so a folder taken by mistake fails the search below, as
        // no expected text is found in it.
        std::string why = store.open(c.folder);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_FALSE(store.keeps_files());
    }
    EXPECT_EQ(read_file(dir.path() / "elsewhere/devices.tsv"), "dev-1\tff\tx@y\n");
    // Nothing reached through a link was changed.
    EXPECT_EQ(mode_of(dir.path() / "elsewhere"), target_mode);
    // The cut tail is still there: a refused open must not trim the file down to its whole
    // records.
    EXPECT_EQ(read_file(dir.path() / "cut/devices.tsv"), "dev-1\tff\tx@y\ndev-2\tf");
}

TEST(Store, WithoutAFolderEverythingStaysInMemory) {
    Store store;
    EXPECT_FALSE(store.keeps_files());
    ASSERT_EQ(store.put("devices", "d", {"s"}), "");
    // find gives a pointer that is null for an unknown key, so this must stop the test before the
    // next line dereferences it.
    ASSERT_NE(store.find("devices", "d"), nullptr);
    EXPECT_EQ(*store.find("devices", "d"), (Record{"s"}));
    EXPECT_EQ(store.find("devices", "x"), nullptr);
}

} // namespace
