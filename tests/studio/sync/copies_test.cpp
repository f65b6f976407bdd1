// Conflict copies: their names, and the booked copy that the same teammate's longer text refreshes.
#include "studio/sync/sync.h"

#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace studio;
using tarq::sha256_hex;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Checks how a conflict copy is named, then how a teammate's text is saved under such a name.
// sync_copy_path builds the name from path, sender and number, and sync_save_their_copy tries the
// numbers in turn. The copy it writes is booked per path in sp.copy, sp.copywho and sp.copysha. A
// later save compares that booking with the sender and the file on disk to choose between
// rewriting the copy and taking another name.
TEST(ConflictCopies, Names) {
    // The stem is 151 bytes, as é takes two. A cut after 150 would split it, so the expected name
    // keeps 149 bytes and drops the é whole.
    const std::string stem151 = std::string(149, 's') + "\xC3\xA9";
    // The sender's label is the part before the @ with unsuitable characters dropped, cut to 24,
    // or "teammate" when nothing is left. Number 1 is not shown, and .gridline.json counts as one
    // extension in any case.
    struct Case {
        std::string path, who;
        int n;
        std::string copy;
    } cases[] = {
        {"notes.md", "bob@x.com", 1, "notes (from bob).md"},
        {"notes.md", "bob@x.com", 2, "notes (from bob 2).md"},
        {"notes.md", "bob@x.com", 99, "notes (from bob 99).md"},
        {"docs/plan.gridline.json", "bob@x.com", 1, "docs/plan (from bob).gridline.json"},
        {"Board.GRIDLINE.Json", "bob@x.com", 1, "Board (from bob).GRIDLINE.Json"},
        {"notes.old.md", "bob@x.com", 1, "notes.old (from bob).md"},
        {"Makefile", "bob@x.com", 1, " (from bob).Makefile"},
        {stem151 + ".md", "bob@x.com", 1, std::string(149, 's') + " (from bob).md"},
        {"a/b.txt", "j.o'neil+test@x.com", 1, "a/b (from j.oneiltest).txt"},
        {"b.txt", "\xC3\xB1" "and\xC3\xBA@x.com", 1, "b (from and).txt"},
        {"b.txt", "\xC3\xB1\xC3\xA9\xC3\xBC@x.com", 1, "b (from teammate).txt"},
        {"b.txt", std::string(30, 'q') + "@x.com", 1, "b (from " + std::string(24, 'q') + ").txt"},
        {"b.txt", "@x.com", 1, "b (from teammate).txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " / " + c.who);
        EXPECT_EQ(sync_copy_path(c.path, c.who, c.n), c.copy);
    }
    EXPECT_TRUE(sync_path_allowed(sync_copy_path("Board.GRIDLINE.Json", "bob@x.com", 1)));
}

class BookedCopy : public ::testing::Test {
protected:
    // Clears the bookings of both paths, since one left by another test would change which name a
    // save picks.
    void SetUp() override {
        for (const char* key : {"sp.copy:", "sp.copywho:", "sp.copysha:"})
            for (const char* path : {"c/notes.md", "c/x.md"})
                state_set(std::string(key) + path, "");
    }
    std::string copy(const std::string& name) { return read_file(ws.at("c/" + name)); }
    TempWorkspace ws;
};

TEST_F(BookedCopy, TheSameTeammatesLongerTextRefreshesItUntilTheUserEditsIt) {
    ws.write("c/notes.md", "mine");
    ASSERT_TRUE(sync_save_their_copy("c", "notes.md", "bob@x.com", "v1"));
    EXPECT_EQ(copy("notes (from bob).md"), "v1");
    EXPECT_EQ(state_get("sp.copy:c/notes.md"), "notes (from bob).md");
    EXPECT_EQ(state_get("sp.copywho:c/notes.md"), "bob@x.com");

    // The file still holds the booked "v1" and the sender is the same, so it is rewritten in place
    // and sp.copysha moves on to the new text.
    ASSERT_TRUE(sync_save_their_copy("c", "notes.md", "bob@x.com", "v1 and more"));
    EXPECT_EQ(copy("notes (from bob).md"), "v1 and more");
    EXPECT_EQ(state_get("sp.copysha:c/notes.md"), sha256_hex("v1 and more"));
    EXPECT_FALSE(fs::exists(ws.at("c/notes (from bob 2).md")));

    // The user's edit no longer matches sp.copysha, so the file is left alone and the next text
    // goes to number 2, which becomes the booked copy.
    ws.write("c/notes (from bob).md", "v1 and more, edited by the user");
    ASSERT_TRUE(sync_save_their_copy("c", "notes.md", "bob@x.com", "v1 and more, edited by the user and bob"));
    EXPECT_EQ(copy("notes (from bob).md"), "v1 and more, edited by the user");
    EXPECT_EQ(copy("notes (from bob 2).md"), "v1 and more, edited by the user and bob");
    EXPECT_EQ(state_get("sp.copy:c/notes.md"), "notes (from bob 2).md");

    // A path has one booking, so carol's copy replaces bob's in it while his files stay on disk.
    ASSERT_TRUE(sync_save_their_copy("c", "notes.md", "carol@x.com", "carol's"));
    EXPECT_EQ(copy("notes (from carol).md"), "carol's");
    EXPECT_EQ(state_get("sp.copy:c/notes.md"), "notes (from carol).md");
    EXPECT_EQ(state_get("sp.copywho:c/notes.md"), "carol@x.com");
}

TEST_F(BookedCopy, AnIdenticalFileAnswersWithoutAWriteAndNinetyNineTakenNamesFail) {
    ws.write("c/notes (from dave).md", "same");
    // The write time is compared because rewriting the same text would leave the content equal and
    // go unnoticed.
    const auto before = fs::last_write_time(ws.at("c/notes (from dave).md"));
    EXPECT_TRUE(sync_save_their_copy("c", "notes.md", "dave@x.com", "same"));
    EXPECT_EQ(fs::last_write_time(ws.at("c/notes (from dave).md")), before);
    EXPECT_EQ(state_get("sp.copy:c/notes.md"), "");

    // Fills every name from "notes (from eve).md" to "notes (from eve 99).md" with a different
    // text, so no number is left to try.
    for (int n = 1; n <= 99; ++n)
        ws.write("c/" + sync_copy_path("notes.md", "eve@x.com", n), "other");
    state_set("sp.copy:c/notes.md", "");
    EXPECT_FALSE(sync_save_their_copy("c", "notes.md", "eve@x.com", "eve's"));
    EXPECT_EQ(state_get("sp.copy:c/notes.md"), "");
    // A name that is a folder or a file that is not UTF-8 is taken too, never overwritten.
    fs::create_directories(ws.at("c/x (from eve).md"));
    // The byte 0xFF never occurs in UTF-8. With the folder on number 1 and this file on number 2,
    // the save lands on number 3.
    ws.write("c/x (from eve 2).md", "\xFF");
    ASSERT_TRUE(sync_save_their_copy("c", "x.md", "eve@x.com", ""));
    EXPECT_EQ(copy("x (from eve 2).md"), "\xFF");
    EXPECT_EQ(copy("x (from eve 3).md"), "");
}

} // namespace
