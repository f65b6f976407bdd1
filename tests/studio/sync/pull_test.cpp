// Applying a pull answer: each row of the decision table on a real project (disk, record, editor
// keys, toast), presence and the answer's other members, answers that are refused whole, and the
// life of a held version.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace studio;
using tarq::json_pair;
using tarq::sha256_hex;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Toasts and copy names show the part before the "@", hence "peer" in the expected texts.
const std::string kPeer = "peer@example.com";

// One item for the answer's "changed" list. Path and content go through json_pair because the
// tests put backslashes and line feeds in them, which JSON needs escaped.
std::string change(const std::string& path, int rev, const std::string& content) {
    return "{" + json_pair("path", path) + ",\"rev\":" + std::to_string(rev) + "," + json_pair("by", kPeer) +
           ",\"deleted\":false," + json_pair("content", content) + "}";
}
std::string deletion(const std::string& path, int rev) {
    return "{" + json_pair("path", path) + ",\"rev\":" + std::to_string(rev) + "," + json_pair("by", kPeer) +
           ",\"deleted\":true,\"content\":\"\"}";
}
// `changed` is spliced in as it is: "" for an empty list, or several items joined by commas. The
// default seq of 9 is the number the decision table expects to find stored.
std::string answer(const std::string& changed, int seq = 9) {
    return R"({"here":[],"members":[],"changed":[)" + changed + R"(],"seq":)" + std::to_string(seq) + "}";
}

// The tests share this pattern: project() makes a synced file, open_tab() or a write moves the tab
// or the disk away from it, and sync_apply_pull() gets a hand-built answer. The results are then
// read from the disk, the state keys and the toasts.
class PullAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock keeps the results independent of when the test runs; TearDown takes it
        // back so that other tests don't inherit it.
        studio_now_set(10'000.0);
        tarq::toasts_clear();
    }
    void TearDown() override {
        studio_now_set(std::nullopt);
        tarq::toasts_clear();
    }
    // A shared project of a fresh name whose notes.md was last synced as "base\n" at rev 1.
    std::string project() {
        // State keys contain the project's name and outlast a test, while the workspace is new for
        // each one. The static counter keeps a project from meeting the keys of an earlier one.
        static int s_count = 0;
        std::string p = "pa" + std::to_string(++s_count);
        ws.write(p + "/.tarq/space.txt", "sp-1");
        ws.write(p + "/notes.md", "base\n");
        // The record and the base belong together: the record's hash is what the base text is
        // looked up by when a merge needs it.
        sync_record_file(p, "notes.md", "1", sha256_hex("base\n"));
        sync_base_save(p, "notes.md", "base\n");
        return p;
    }
    // The saved text is fixed at "base\n", so a buffer of "base\n" is a tab without edits and any
    // other buffer has unsaved ones. The disk isn't touched; a row that needs a changed file
    // writes it as well.
    void open_tab(const std::string& p, const std::string& buffer) {
        state_set("loaded:" + p + "/notes.md", "1");
        state_set("buf:" + p + "/notes.md", buffer);
        state_set("saved:" + p + "/notes.md", "base\n");
        state_set("tabs", p + "/notes.md\n");
    }
    std::string toasts() {
        std::string all;
        for (const auto& t : tarq::toast_texts())
            all += t + "\n";
        return all;
    }
    TempWorkspace ws;
};

// Every row starts from notes.md at rev 1, and the record afterwards shows whether the version
// counts as received. It moves to rev 2 even when the peer's text went into a copy or was merged,
// and then holds the hash of their text, not of the disk, so the local changes still show as
// changes. It stays at rev 1 for a refused path, a folder or unreadable text in place, a known
// revision, or when no copy name is free.
TEST_F(PullAnswer, EachCaseOfTheDecisionTable) {
    struct Case {
        const char* name;
        std::function<void(const std::string& p)> setup;
        std::string item;
        std::optional<std::string> disk;   // notes.md afterwards; nullopt: not a file
        std::string rev, sha;              // the record afterwards
        std::string toast;                 // a part of the one toast, or "" for none
        std::function<void(const std::string& p)> check = nullptr;
    } cases[] = {
        {"refused path", nullptr, change("a\\b.md", 2, "x"), "base\n", "1", sha256_hex("base\n"), ""},
        {"a folder in place", [&](const std::string& p) { fs::remove(ws.at(p + "/notes.md")); fs::create_directory(ws.at(p + "/notes.md")); },
         change("notes.md", 2, "theirs\n"), std::nullopt, "1", sha256_hex("base\n"), "  notes.md wasn't synced: in your copy it's a link or special file, not an ordinary file"},
        {"a known revision over a changed copy", [&](const std::string& p) { ws.write(p + "/notes.md", "mine\n"); },
         change("notes.md", 1, "theirs\n"), "mine\n", "1", sha256_hex("base\n"), ""},
        {"deletion of an unchanged open file", [&](const std::string& p) { open_tab(p, "base\n"); },
         deletion("notes.md", 2), std::nullopt, "2", "", "",
         [&](const std::string& p) {
             // Without edits to lose, the deletion also unloads the tab.
             EXPECT_EQ(state_get("loaded:" + p + "/notes.md"), "");
             EXPECT_EQ(state_get("preview.peer:" + p), "1");
         }},
        {"deletion of a changed file", [&](const std::string& p) { ws.write(p + "/notes.md", "mine\n"); },
         deletion("notes.md", 2), "mine\n", "2", "", ""},
        {"deletion of a missing file", [&](const std::string& p) { fs::remove(ws.at(p + "/notes.md")); },
         deletion("notes.md", 2), std::nullopt, "2", "", ""},
        {"unchanged", [&](const std::string& p) { open_tab(p, "base\n"); }, change("notes.md", 2, "theirs\n"), "theirs\n", "2",
         sha256_hex("theirs\n"), "",
         [&](const std::string& p) {
             // Buffer and saved text move together; if one stayed behind, the tab would look
             // edited. The new text also becomes the base for a later merge.
             EXPECT_EQ(state_get("buf:" + p + "/notes.md"), "theirs\n");
             EXPECT_EQ(state_get("saved:" + p + "/notes.md"), "theirs\n");
             EXPECT_EQ(sync_base_read(p, sha256_hex("theirs\n")), "theirs\n");
         }},
        {"same text", [&](const std::string& p) { ws.write(p + "/notes.md", "theirs\n"); }, change("notes.md", 2, "theirs\n"),
         "theirs\n", "2", sha256_hex("theirs\n"), ""},
        {"merged", [&](const std::string& p) { ws.write(p + "/notes.md", "mine\nbase\n"); }, change("notes.md", 2, "base\ntheirs\n"),
         "mine\nbase\ntheirs\n", "2", sha256_hex("base\ntheirs\n"), "  Combined your changes to notes.md with peer's"},
        {"merge failed", [&](const std::string& p) { ws.write(p + "/notes.md", "mine\n"); }, change("notes.md", 2, "theirs\n"),
         "mine\n", "2", sha256_hex("theirs\n"), "  peer also changed notes.md \u2014 their version is saved next to yours",
         [&](const std::string& p) { EXPECT_EQ(read_file(ws.at(p + "/notes (from peer).md")), "theirs\n"); }},
        {"unsaved with the disk changed", [&](const std::string& p) { ws.write(p + "/notes.md", "mine\n"); open_tab(p, "typing"); },
         change("notes.md", 2, "theirs\n"), "mine\n", "2", sha256_hex("theirs\n"), "  peer also changed notes.md",
         [&](const std::string& p) {
             // With the disk changed too, the version isn't held for later: the record takes rev 2
             // and the buffer keeps its edits. A version is held when the disk still matches the
             // record, as in the next test.
             EXPECT_EQ(state_get("sp.behind:" + p + "/notes.md"), "");
             EXPECT_EQ(state_get("buf:" + p + "/notes.md"), "typing");
         }},
        {"no free copy name",
         [&](const std::string& p) {
             ws.write(p + "/notes.md", "mine\n");
             // Takes each of the copy names from 1 to 99, so the search for a free one has to give
             // up. Nothing is written then, and the record stays at rev 1.
             for (int n = 1; n <= 99; ++n)
                 ws.write(p + "/" + sync_copy_path("notes.md", kPeer, n), "taken");
         },
         change("notes.md", 2, "theirs\n"), "mine\n", "1", sha256_hex("base\n"),
         "  peer also changed notes.md, but there's no free name for their copy \u2014 tidy up the \"(from \u2026)\" copies of notes.md and it syncs again"},
        {"a Latin-1 file", [&](const std::string& p) { ws.write(p + "/notes.md", "caf\xE9\n"); }, change("notes.md", 2, "base\n"),
         "caf\xE9\n", "1", sha256_hex("base\n"), "wasn't synced: in your copy it's a link or special file"},
        {"a case twin", [&](const std::string& p) { ws.write(p + "/Other.md", "x"); }, change("other.md", 1, "theirs"),
         "base\n", "", "", "  other.md wasn't synced",
         [&](const std::string& p) { EXPECT_FALSE(fs::exists(ws.at(p + "/other.md"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row must see its own toasts, not those of the row before.
        tarq::toasts_clear();
        const std::string p = project();
        if (c.setup)
            c.setup(p);
        // True for every row, the refused ones included: an item that can't be applied doesn't
        // make the answer fail, and the seq is stored below all the same.
        ASSERT_TRUE(sync_apply_pull(p, answer(c.item), 200));
        // nullopt covers a missing file and the folder row alike, which is why the check asks for
        // a regular file and not for existence.
        if (c.disk)
            EXPECT_EQ(read_file(ws.at(p + "/notes.md")), *c.disk);
        else
            EXPECT_FALSE(fs::is_regular_file(ws.at(p + "/notes.md")));
        // The record is read under the item's own path. The refused "a\\b.md" falls to notes.md,
        // whose record must be as before; for other.md both keys must be empty, as it was never
        // recorded.
        const std::string path = c.item.find("other.md") != std::string::npos ? "other.md" : "notes.md";
        EXPECT_EQ(state_get("sp.rev:" + p + "/" + path), c.rev);
        EXPECT_EQ(state_get("sp.sha:" + p + "/" + path), c.sha);
        const std::string shown = toasts();
        if (c.toast.empty())
            EXPECT_EQ(shown, "");
        else
            EXPECT_NE(shown.find(c.toast), std::string::npos) << shown;
        EXPECT_EQ(state_get("sp.seq:" + p), "9");
        if (c.check)
            c.check(p);
        state_set("loaded:" + p + "/notes.md", "");
    }
}

// The disk still equals the record and just the buffer differs, so the version waits: the file and
// its rev stay, and the peer's rev and text go into the sp.behind keys.
TEST_F(PullAnswer, UnsavedEditsOverTheSyncedCopyHoldTheVersionAndANewerOneReleasesTheOldText) {
    const std::string p = project();
    open_tab(p, "typing");
    ASSERT_TRUE(sync_apply_pull(p, answer(change("notes.md", 2, "first\n")), 200));
    EXPECT_EQ(read_file(ws.at(p + "/notes.md")), "base\n");
    EXPECT_EQ(state_get("sp.rev:" + p + "/notes.md"), "1");
    EXPECT_EQ(state_get("sp.behind:" + p + "/notes.md"), "2");
    EXPECT_EQ(state_get("sp.behindtext:" + p + "/notes.md"), "first\n");
    // The held text is also kept on disk in a file named by its hash, so a text is found by the
    // hash in the sync file's "#behind" line.
    EXPECT_EQ(read_file(ws.at(p + "/.tarq/behind/" + sha256_hex("first\n"))), "first\n");
    // Rev 3 takes the place of rev 2: the path stays in the list once, and the first text's file
    // goes because no other held version uses it.
    ASSERT_TRUE(sync_apply_pull(p, answer(change("notes.md", 3, "second\n")), 200));
    EXPECT_EQ(state_get("sp.behindlist:" + p), "notes.md\n");
    EXPECT_FALSE(fs::exists(ws.at(p + "/.tarq/behind/" + sha256_hex("first\n"))));
    EXPECT_TRUE(fs::exists(ws.at(p + "/.tarq/behind/" + sha256_hex("second\n"))));
    EXPECT_NE(read_file(ws.at(p + "/.tarq/sync.txt")).find("#behind\tnotes.md\t3\t" + sha256_hex("second\n")), std::string::npos);
}

TEST_F(PullAnswer, PresenceMembersWaitingAndProvideFromOneAnswer) {
    const std::string p = project();
    // 64 characters, the length of a SHA-256 in hex.
    const std::string sha = std::string(64, 'a');
    // The lists are read leniently: "online" counts as true also when it's the string "true", an
    // offline person is left out of the presence list, and the provide item with a bad path and
    // revision is dropped while its neighbours stay.
    const std::string reply =
        R"({"here":[{"email":"e@x.com","online":true,"file":"main.tq"},{"email":"f@x.com","online":false,"file":"a.md"},)"
        R"({"email":"g@x.com","online":"true","file":""}],"members":["e@x.com","f@x.com","g@x.com"],"changed":[],"seq":12,)"
        R"("waiting":3,"waiting_online":true,"provide":[{"path":"a.md","rev":4,"sha":")" + sha +
        R"("},{"path":"../x.md","rev":"junk"},{"path":"b/c.tq","rev":1,"sha":")" + sha + R"("}]})";
    ASSERT_TRUE(sync_apply_pull(p, reply, 200));
    EXPECT_EQ(state_get("sync.state"), "live");
    // An empty file name keeps its tab, so each line still has two fields.
    EXPECT_EQ(state_get("space.here:" + p), "e@x.com\tmain.tq\ng@x.com\t\n");
    EXPECT_EQ(state_get("space.members:" + p), "3");
    EXPECT_EQ(state_get("space.list:" + p), "e@x.com\nf@x.com\ng@x.com\n");
    EXPECT_EQ(state_get("sp.seq:" + p), "12");
    EXPECT_EQ(state_get("sp.waiting:" + p), "3");
    EXPECT_EQ(state_get("sp.waitonline:" + p), "1");
    EXPECT_EQ(state_get("sp.provide:" + p), "a.md\t4\t" + sha + "\nb/c.tq\t1\t" + sha + "\n");
    // "#seq", a tab, "12" and the line feed are the 8 characters compared.
    EXPECT_EQ(read_file(ws.at(p + "/.tarq/sync.txt")).substr(0, 8), "#seq\t12\n");

    // This answer has no waiting, waiting_online or provide. Their absence resets the keys; values
    // from the earlier answer must not linger.
    ASSERT_TRUE(sync_apply_pull(p, R"({"here":[],"members":[],"changed":[],"seq":13})", 200));
    EXPECT_EQ(state_get("space.members:" + p), "0");
    EXPECT_EQ(state_get("sp.waiting:" + p), "0");
    EXPECT_EQ(state_get("sp.waitonline:" + p), "");
    EXPECT_EQ(state_get("sp.provide:" + p), "");
}

// One bad member refuses the whole answer, so nothing is half applied. The last row's text would
// be accepted with status 200; there the 500 alone decides.
TEST_F(PullAnswer, AnAnswerThatIsNotWellFormedChangesOnlyTheSyncState) {
    const std::string p = project();
    // Values no row's answer would produce, so that a partial update shows.
    state_set("space.here:" + p, "before\n");
    state_set("sp.seq:" + p, "7");
    struct Case {
        const char* name;
        int status;
        std::string reply;
    } cases[] = {
        {"no answer", 0, "network error: refused"},
        {"not JSON", 200, "<html>"},
        {"no seq", 200, R"({"here":[],"members":[],"changed":[]})"},
        {"a negative revision", 200, answer(R"({"path":"notes.md","rev":-1,"by":"x","deleted":false,"content":"x"})")},
        {"content that is no text", 200, answer(R"({"path":"notes.md","rev":2,"by":"x","deleted":false,"content":null})")},
        {"a here item without its e-mail", 200, R"({"here":[{"online":true,"file":""}],"members":[],"changed":[],"seq":1})"},
        {"a server error", 500, answer("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back for each row, or "offline" could be left over from the row before.
        state_set("sync.state", "live");
        EXPECT_FALSE(sync_apply_pull(p, c.reply, c.status));
        EXPECT_EQ(state_get("sync.state"), "offline");
        EXPECT_EQ(state_get("space.here:" + p), "before\n");
        EXPECT_EQ(state_get("sp.seq:" + p), "7");
        EXPECT_EQ(read_file(ws.at(p + "/notes.md")), "base\n");
    }
}

// Two held versions with the same text share one file, since it's named by its hash. The file may
// go when the last of them is applied or dropped, not before.
TEST_F(PullAnswer, HeldVersionsWaitForTheEditsToGoAndDieWhenTheUsersVersionIsRecorded) {
    const std::string p = project();
    ws.write(p + "/plan.md", "base\n");
    sync_record_file(p, "plan.md", "1", sha256_hex("base\n"));
    open_tab(p, "typing");
    // open_tab() handles notes.md alone, so the keys of the second tab are set by hand.
    state_set("loaded:" + p + "/plan.md", "1");
    state_set("buf:" + p + "/plan.md", "typing too");
    state_set("saved:" + p + "/plan.md", "base\n");
    ASSERT_TRUE(sync_apply_pull(p, answer(change("notes.md", 2, "same\n") + "," + change("plan.md", 5, "same\n")), 200));
    EXPECT_EQ(state_get("sp.behindlist:" + p), "notes.md\nplan.md\n");
    const std::string shared = ws.at(p + "/.tarq/behind/" + sha256_hex("same\n"));

    // Both tabs still have edits, so this call must change nothing.
    sync_apply_held(p);
    EXPECT_EQ(state_get("sp.behindlist:" + p), "notes.md\nplan.md\n");
    // The user drops the edits of notes.md: the held version goes in, the shared file stays.
    state_set("buf:" + p + "/notes.md", "base\n");
    // The buffer equals the saved text again, so notes.md takes its held version as if just
    // pulled: disk, tab, record and base all move to it. plan.md is still being edited and stays
    // in the list.
    sync_apply_held(p);
    EXPECT_EQ(read_file(ws.at(p + "/notes.md")), "same\n");
    EXPECT_EQ(state_get("buf:" + p + "/notes.md"), "same\n");
    EXPECT_EQ(state_get("saved:" + p + "/notes.md"), "same\n");
    EXPECT_EQ(state_get("sp.rev:" + p + "/notes.md"), "2");
    EXPECT_EQ(sync_base_read(p, sha256_hex("same\n")), "same\n");
    EXPECT_EQ(state_get("sp.behindlist:" + p), "plan.md\n");
    // plan.md still needs this text.
    EXPECT_TRUE(fs::exists(shared));
    // plan.md's own version was saved and recorded by a push meanwhile: its held one is dead.
    ws.write(p + "/plan.md", "typing too");
    // The record is now at rev 6, past the held rev 5; applying the held text would overwrite the
    // user's newer version.
    sync_record_file(p, "plan.md", "6", sha256_hex("typing too"));
    // With the tab closed, unsaved edits are no longer a reason to wait.
    state_set("loaded:" + p + "/plan.md", "");
    sync_apply_held(p);
    EXPECT_EQ(read_file(ws.at(p + "/plan.md")), "typing too");
    EXPECT_EQ(state_get("sp.behindlist:" + p), "");
    EXPECT_EQ(state_get("sp.behindtext:" + p + "/plan.md"), "");
    // The last version using the file is gone, and the file with it.
    EXPECT_FALSE(fs::exists(shared));
    state_set("loaded:" + p + "/notes.md", "");
}

} // namespace
