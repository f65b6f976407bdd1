// Merge bases on disk: one file per text, verified on reading, pruned to the recorded hashes.
#include "studio/sync/sync.h"

#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace studio;
using tarq::sha256_hex;
using tarq::state_set;
using tarq::testing::names_in;
using tarq::testing::TempDir;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

class MergeBases : public ::testing::Test {
protected:
    std::vector<std::string> bases(const std::string& project) { return names_in(ws.at(project + "/.tarq/base")); }
    TempWorkspace ws;
};

TEST_F(MergeBases, OneFilePerTextAndOnlyForMergeablePaths) {
    // Seven paths leave three files: x.md and docs/y.md share the text "same", Readme.TXT counts
    // despite its capitals, and logo.png, notes.md.bak and data.json get no base.
    for (const char* path : {"x.md", "docs/y.md", "Readme.TXT", "plan.tqp", "logo.png", "notes.md.bak", "data.json"})
        sync_base_save("b", path, path == std::string("x.md") || path == std::string("docs/y.md") ? "same" : path);
    std::vector<std::string> expected = {sha256_hex("same"), sha256_hex("Readme.TXT"), sha256_hex("plan.tqp")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bases("b"), expected);
    EXPECT_EQ(sync_base_read("b", sha256_hex("same")), "same");
    EXPECT_TRUE(is_mergeable_text(".md"));
    EXPECT_FALSE(is_mergeable_text("board.gridline.json"));
}

TEST_F(MergeBases, AnEditedBaseReadsEmptyAndIsNeverRewritten) {
    sync_base_save("b", "a.md", "base text");
    const std::string file = ws.at("b/.tarq/base/" + sha256_hex("base text"));
    // The file keeps its name while its text changes, so the hash check on reading fails and gives
    // "".
    ws.write("b/.tarq/base/" + sha256_hex("base text"), "edited");
    sync_base_save("b", "a.md", "base text");
    EXPECT_EQ(tarq::testing::read_file(file), "edited");
    EXPECT_EQ(sync_base_read("b", sha256_hex("base text")), "");
    const std::string hash = sha256_hex("x");
    sync_base_save("b", "x.md", "x");
    EXPECT_EQ(sync_base_read("b", hash), "x");
    EXPECT_EQ(sync_base_read("b", hash.substr(1)), "");
    EXPECT_EQ(sync_base_read("b", hash + "0"), "");
    // The empty text has a base like any other, and reads as "" like a missing one.
    sync_base_save("b", "e.md", "");
    EXPECT_TRUE(fs::exists(ws.at("b/.tarq/base/" + sha256_hex(""))));
}

TEST_F(MergeBases, NothingGoesThroughALinkedMetaFolder) {
    TempDir outside;
    outside.write("base/keep", "");
    ws.write("l/main.tq", "");
    fs::create_directory_symlink(outside.path(), ws.at("l/.tarq"));
    sync_base_save("l", "a.md", "text");
    EXPECT_EQ(names_in(outside.path() / "base"), std::vector<std::string>{"keep"});
    // This file's name and text agree, so the "" below can come only from refusing the link, not
    // from a failed hash check.
    outside.write("base/" + sha256_hex("text"), "text");
    EXPECT_EQ(sync_base_read("l", sha256_hex("text")), "");
    state_set("sp.known:l", "");
    sync_base_prune("l");
    EXPECT_EQ(names_in(outside.path() / "base").size(), 2u);
}

TEST_F(MergeBases, ThePruneKeepsRecordedHashesOnlyAndLeavesFoldersAndLinks) {
    for (const char* text : {"kept", "also kept", "garbage"})
        sync_base_save("p", "a.md", text);
    ws.write("p/.tarq/base/notes.txt", "stray");
    fs::create_directory(ws.at("p/.tarq/base/folder"));
    fs::create_symlink(ws.at("p/.tarq/base/notes.txt"), ws.at("p/.tarq/base/link"));
    // All three texts were saved under a.md, but the prune goes by hash: "garbage" is in no sp.sha
    // entry, and gone.md's empty hash keeps nothing.
    state_set("sp.known:p", "a.md\nsub/b.md\ngone.md\n");
    state_set("sp.sha:p/a.md", sha256_hex("kept"));
    state_set("sp.sha:p/sub/b.md", sha256_hex("also kept"));
    state_set("sp.sha:p/gone.md", "");
    sync_base_prune("p");
    // notes.txt goes as a stray file, while the link that pointed at it stays.
    std::vector<std::string> expected = {sha256_hex("kept"), sha256_hex("also kept"), "folder", "link"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bases("p"), expected);
    sync_base_prune("missing");
}

} // namespace
