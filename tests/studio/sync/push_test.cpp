// Push, its answer and provide: the bodies the local Core receives, each row of the answer table,
// the order in which a conflict is settled, the provide list, and a conflict met through the relay.
#include "studio/account/core.h"
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace studio;
using tarq::json_pair;
using tarq::sha256_hex;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::LocalCore;
using tarq::testing::process_local_core;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// The account the tests sign in as. Its device record goes into the keychain in SetUp, and the
// relay test lists it as a member of the space.
const std::string kMe = "ada@example.com";
// The teammate. Conflict replies carry the full address in "by", while the toasts and copy names
// expected below use only the part before the @, "peer".
const std::string kPeer = "peer@example.com";

// Runs push and provide against the one local Core of the process. State, keychain and toasts are
// process-wide too, so each test resets the ones it depends on, while the workspace on disk is its
// own. project() prepares a synced file, a test changes it, and sent() or pushed() returns what
// reached the Core.
class Push : public ::testing::Test {
protected:
    void SetUp() override {
        tarq::keychain_reset_for_tests();
        // A token left in the state by an earlier test would otherwise carry over; here the device
        // record is the only credential set up.
        state_set("core.token", "");
        tarq::keychain_set("device", core.device_record(kMe));
        tarq::toasts_clear();
        // An empty phase means that no request is out. A phase left over from another test would
        // make every push return at once.
        state_set("sync.phase", "");
    }
    void TearDown() override {
        studio_now_set(std::nullopt);
        tarq::toasts_clear();
        state_set("sync.phase", "");
    }
    // A fresh shared project whose state is loaded; notes.md, when asked for, synced as "base\n" at rev 1.
    std::string project(bool with_notes = true) {
        // The counter lives as long as the process, so each project gets a new name: "pu1", then
        // "pu2". Sync keys contain the project name, so no case reads what an earlier one left
        // behind.
        static int s_count = 0;
        std::string p = "pu" + std::to_string(++s_count);
        // Written before the state is loaded. The id "sp-" plus the project name is also what
        // change_body and deletion_body expect.
        ws.write(p + "/.tarq/space.txt", "sp-" + p);
        sync_state_load(p);
        if (with_notes) {
            ws.write(p + "/notes.md", "base\n");
            // The recorded hash is that of the text just written, so the file counts as unchanged
            // until a test edits it.
            sync_record_file(p, "notes.md", "1", sha256_hex("base\n"));
            // The base text is kept apart from the record. A conflict is merged against it, and
            // provide can send it.
            sync_base_save(p, "notes.md", "base\n");
        }
        return p;
    }
    // The body of the request one call started ("" for none), its phase cleared again.
    std::string sent(const std::function<void()>& call, const char* phase = "push") {
        // Clearing the log first means the last entry read below can only come from this call.
        core.clear_log();
        call();
        // The phase tells whether the call started a request. Without one there is no job to wait
        // for, and the result is "".
        if (state_get("sync.phase") != phase)
            return "";
        tarq::testing::wait_for_job("sync");
        // The answer is not applied here, so the phase has to be emptied by hand or the next push
        // would do nothing. A test that needs the answer takes it from job_result afterwards.
        state_set("sync.phase", "");
        const auto log = core.received();
        return log.empty() ? "" : log.back().body;
    }
    // One push step: at most one file or deletion goes out per call, so tests with several changes
    // call it repeatedly.
    std::string pushed(const std::string& p) { return sent([&] { sync_push_next(p); }); }
    // Puts each toast on its own line. The result is "" when none was shown, which the tables
    // below compare against directly.
    std::string toasts() {
        std::string all;
        for (const auto& t : tarq::toast_texts())
            all += t + "\n";
        return all;
    }
    LocalCore& core = process_local_core();
    TempWorkspace ws;
};

// The exact text of a change request. Tests compare whole strings, so field order counts, and the
// base goes in unquoted: for project "pu1" and base "0" the body ends in "base_rev":0.
std::string change_body(const std::string& p, const std::string& path, const std::string& content, const std::string& base) {
    return "{" + json_pair("space", "sp-" + p) + "," + json_pair("path", path) + "," + json_pair("content", content) +
           ",\"base_rev\":" + base + "}";
}
// A deletion has "deleted":true where a change has its content, and still names the revision it is
// based on.
std::string deletion_body(const std::string& p, const std::string& path, const std::string& base) {
    return "{" + json_pair("space", "sp-" + p) + "," + json_pair("path", path) + ",\"deleted\":true,\"base_rev\":" + base + "}";
}

// Each case starts from a new project with notes.md synced at revision 1, alters the disk or the
// state, and pushes once. The body must match in full, or be empty when nothing may be sent.
TEST_F(Push, TheBodiesItSends) {
    struct Case {
        const char* name;
        // Setup and body take the project name as an argument because it is only known once the
        // loop has made the project.
        std::function<void(const std::string& p)> setup;
        std::function<std::string(const std::string& p)> body; // "" for nothing sent
    } cases[] = {
        {"a new file on base 0", [&](const std::string& p) { ws.write(p + "/a.md", "new\n"); },
         [](const std::string& p) { return change_body(p, "a.md", "new\n", "0"); }},
        {"an edit on base 12",
         [&](const std::string& p) {
             // Replaces the "1" that project() recorded, so the 12 in the body can only have come
             // from this key.
             state_set("sp.rev:" + p + "/notes.md", "12");
             ws.write(p + "/notes.md", "edited\n");
         },
         [](const std::string& p) { return change_body(p, "notes.md", "edited\n", "12"); }},
        {"a revision that is not digits goes as 0",
         [&](const std::string& p) {
             // Put into the body unchecked, this value would read "base_rev":1,"x":2 and add a
             // field of its own. It must come out as 0.
             state_set("sp.rev:" + p + "/notes.md", "1,\"x\":2");
             ws.write(p + "/notes.md", "edited\n");
         },
         [](const std::string& p) { return change_body(p, "notes.md", "edited\n", "0"); }},
        {"an empty file", [&](const std::string& p) { ws.write(p + "/notes.md", ""); },
         [](const std::string& p) { return change_body(p, "notes.md", "", "1"); }},
        {"a deletion", [&](const std::string& p) { fs::remove(ws.at(p + "/notes.md")); },
         [](const std::string& p) { return deletion_body(p, "notes.md", "1"); }},
        {"a dangling link is gone", [&](const std::string& p) {
             fs::remove(ws.at(p + "/notes.md"));
             // The link itself exists but its target does not, so there is no text to read and the
             // path is treated as deleted.
             fs::create_symlink("nowhere.md", ws.at(p + "/notes.md"));
         },
         [](const std::string& p) { return deletion_body(p, "notes.md", "1"); }},
        {"two edited files: the first in walk order",
         [&](const std::string& p) {
             ws.write(p + "/notes.md", "edited\n");
             // Written second but sent first: a/b.md comes before notes.md in the walk. It has
             // never been synced, hence base 0.
             ws.write(p + "/a/b.md", "new\n");
         },
         [](const std::string& p) { return change_body(p, "a/b.md", "new\n", "0"); }},
        {"a change goes before a deletion",
         [&](const std::string& p) {
             fs::remove(ws.at(p + "/notes.md"));
             // z.md comes after notes.md by name, so name order alone would not put it first. The
             // change wins because it is a change.
             ws.write(p + "/z.md", "new\n");
         },
         [](const std::string& p) { return change_body(p, "z.md", "new\n", "0"); }},
        {"a touched space file stops deletions",
         [&](const std::string& p) {
             fs::remove(ws.at(p + "/notes.md"));
             // An hour ahead makes the file time differ from the one at load, however coarse the
             // file system's clock. The missing notes.md is then not reported as deleted.
             fs::last_write_time(ws.at(p + "/.tarq/space.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
         },
         [](const std::string&) { return std::string(); }},
        {"a touched space file lets changes go",
         [&](const std::string& p) {
             ws.write(p + "/notes.md", "edited\n");
             // The same touch as in the case above, but an edit still goes out; only deletions are
             // held back.
             fs::last_write_time(ws.at(p + "/.tarq/space.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
         },
         [](const std::string& p) { return change_body(p, "notes.md", "edited\n", "1"); }},
        {"a Latin-1 file is never sent", [&](const std::string& p) { ws.write(p + "/notes.md", "caf\xE9\n"); },
         [](const std::string&) { return std::string(); }},
        {"a link loop sends no deletion",
         [&](const std::string& p) {
             fs::remove(ws.at(p + "/notes.md"));
             // The link points at itself, so resolving it ends in an error and not in "not found".
             // Unlike the dangling link, that is no proof of a deletion.
             fs::create_symlink("notes.md", ws.at(p + "/notes.md"));
         },
         [](const std::string&) { return std::string(); }},
        {"a held version is not sent again",
         [&](const std::string& p) {
             ws.write(p + "/notes.md", "held\n");
             // The hold is the hash of one version of the text. While the disk still has exactly
             // that text it is skipped.
             state_set("sp.hold:" + p + "/notes.md", sha256_hex("held\n"));
         },
         [](const std::string&) { return std::string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = project();
        c.setup(p);
        // A count other than zero, so that the "0" checked below shows the push reset it.
        state_set("sp.pfail:" + p, "3");
        const std::string body = pushed(p);
        EXPECT_EQ(body, c.body(p));
        if (body.empty()) {
            EXPECT_EQ(state_get("sp.pfail:" + p), "0");
            // With nothing to send, the next run is set two seconds ahead. The tolerance of one
            // second covers the time that passes between the push and this check.
            EXPECT_NEAR(std::stod(std::string(state_get("sync.next"))), studio_now() + 2, 1);
        }
    }
}

// The single byte \xE9 is not valid UTF-8, so odd.md cannot be sent. Two pushes show that the
// toast appears once, and that the pass over the files also fills in a missing base.
TEST_F(Push, ALatin1FileIsToldOncePerRunAndAnUnchangedFileGetsItsBase) {
    const std::string p = project();
    ws.write(p + "/odd.md", "caf\xE9\n");
    ws.write(p + "/kept.md", "kept\n");
    // Recorded as synced but without sync_base_save, so the base read at the end can only have
    // been stored by the push.
    sync_record_file(p, "kept.md", "3", sha256_hex("kept\n"));
    EXPECT_EQ(pushed(p), "");
    EXPECT_EQ(pushed(p), "");
    EXPECT_EQ(tarq::toast_texts().size(), 1u) << toasts();
    EXPECT_NE(toasts().find("odd.md wasn't synced"), std::string::npos);
    EXPECT_EQ(sync_base_read(p, sha256_hex("kept\n")), "kept\n");
}

// The file is edited, so there is something to send; only the phase of the running pull keeps the
// push from starting.
TEST_F(Push, CalledWhileARequestIsOutItSendsNothing) {
    const std::string p = project();
    ws.write(p + "/notes.md", "edited\n");
    state_set("sync.phase", "pull");
    // A marker value. A push that looked and found nothing would move this to two seconds from
    // now, so an unchanged "5.0" shows it left before that.
    state_set("sync.next", "5.0");
    core.clear_log();
    sync_push_next(p);
    EXPECT_EQ(state_get("sync.phase"), "pull");
    EXPECT_EQ(state_get("sync.next"), "5.0");
    EXPECT_EQ(core.received_paths(), "");
}

// ---- the answer ----

class PushAnswer : public Push {
protected:
    // notes.md edited to "mine\nbase\n" and in flight on base 1 (or its deletion).
    std::string in_flight(bool deletion = false) {
        // Writes the in-flight state by hand, so an answer can be applied without a request.
        // sync.path, sync.sha and sync.content tell sync_apply_push_answer which version the
        // answer is about.
        const std::string p = project();
        if (deletion) {
            fs::remove(ws.at(p + "/notes.md"));
            // An empty hash marks the request as a deletion. When it is accepted, the same empty
            // hash becomes the record.
            state_set("sync.sha", "");
        } else {
            ws.write(p + "/notes.md", "mine\nbase\n");
            // Hash and content must be of the same text: an accepted change records the hash and
            // stores the content as the new base.
            state_set("sync.sha", sha256_hex("mine\nbase\n"));
            state_set("sync.content", "mine\nbase\n");
        }
        state_set("sync.path", "notes.md");
        // Removed so that finding the file afterwards proves that applying the answer saved the
        // sync state.
        fs::remove(ws.at(p + "/.tarq/sync.txt"));
        return p;
    }
};

// Each row applies one reply to a change or deletion in flight. Rows expecting false leave the
// record as it was, save nothing and set the state to "offline". Rows expecting true were
// understood, which includes refusals and waiting.
TEST_F(PushAnswer, TheStatusAndAnswerTable) {
    // The hash of the text in flight and that of the last synced text. A row expecting base for
    // sha says the record did not move.
    const std::string mine = sha256_hex("mine\nbase\n"), base = sha256_hex("base\n");
    struct Case {
        const char* name;
        bool deletion;
        int status;
        std::string reply;
        bool applied;
        // rev, sha and hold belong to the path; waitfile and state belong to sync as a whole. A
        // hold equal to mine means this version was turned down or must wait.
        std::string rev, sha, hold, toast, waitfile, state;
        bool saved;
    } cases[] = {
        {"accepted change", false, 200, R"({"ok":true,"rev":5})", true, "5", mine, "", "", "", "live", true},
        {"accepted deletion", true, 200, R"({"ok":true,"rev":5})", true, "5", "", "", "", "", "live", true},
        {"200 without ok", false, 200, R"({"rev":5})", true, "1", base, "", "", "", "live", true},
        {"ok false", false, 200, R"({"ok":false})", true, "1", base, "", "", "", "live", true},
        {"waiting", false, 503, R"({"waiting":true})", true, "1", base, mine, "", "1", "", false},
        {"503 HTML", false, 503, "<html>busy</html>", false, "1", base, "", "", "", "offline", false},
        {"500 JSON", false, 500, R"({"error":"That file is too big."})", true, "1", base, mine,
         "  notes.md can't be shared: That file is too big.", "", "live", true},
        {"500 HTML", false, 500, "<html>oops</html>", false, "1", base, "", "", "", "offline", false},
        {"403", false, 403, R"({"error":"not a member"})", false, "1", base, "", "", "", "offline", false},
        {"409 on a deletion", true, 409, R"({"error":"No."})", true, "1", "", "", "  notes.md can't be shared: No.", "", "live", true},
        {"ok without rev", false, 200, R"({"ok":true})", false, "1", base, "", "", "", "offline", false},
        {"ok with a text rev", false, 200, R"({"ok":true,"rev":"5"})", false, "1", base, "", "", "", "offline", false},
        {"conflict without by", false, 200, R"({"conflict":true,"rev":4,"content":"x"})", false, "1", base, "", "", "", "offline", false},
        {"conflict with a number content", false, 200, R"({"conflict":true,"rev":4,"by":"p","content":3})", false, "1", base, "", "",
         "", "offline", false},
        {"null content, not deleted", false, 200, R"({"conflict":true,"rev":4,"by":"p","deleted":false,"content":null})", true, "1",
         base, mine, "", "1", "live", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarq::toasts_clear();
        const std::string p = in_flight(c.deletion);
        state_set("sync.state", "");
        // Neither of the values a row can expect, "" or "1", so each row proves that the answer
        // wrote this key. The state is emptied above, and the "waiting" row expects it to stay
        // that way.
        state_set("sync.waitfile", "x");
        EXPECT_EQ(sync_apply_push_answer(p, c.reply, c.status), c.applied);
        EXPECT_EQ(state_get("sp.rev:" + p + "/notes.md"), c.rev);
        EXPECT_EQ(state_get("sp.sha:" + p + "/notes.md"), c.sha);
        EXPECT_EQ(state_get("sp.hold:" + p + "/notes.md"), c.hold);
        EXPECT_EQ(state_get("sync.waitfile"), c.waitfile);
        EXPECT_EQ(state_get("sync.state"), c.state);
        EXPECT_EQ(fs::exists(ws.at(p + "/.tarq/sync.txt")), c.saved);
        const std::string shown = toasts();
        // An empty expectation means no toast at all; otherwise the text only has to occur among
        // those shown.
        if (c.toast.empty())
            EXPECT_EQ(shown, "");
        else
            EXPECT_NE(shown.find(c.toast), std::string::npos) << shown;
        if (c.name == std::string("accepted change")) {
            // The accepted text is now what both sides share, so it must be found as a base under
            // its own hash.
            EXPECT_EQ(sync_base_read(p, mine), "mine\nbase\n");
        }
    }
}

// Builds the reply to a push whose base was outdated. conflict("", 4, true) yields "deleted":true
// with "content":null, while a living file carries its text as a JSON string.
std::string conflict(const std::string& content, int rev = 4, bool deleted = false) {
    return "{\"ok\":false,\"conflict\":true,\"rev\":" + std::to_string(rev) + "," + json_pair("by", kPeer) +
           ",\"deleted\":" + (deleted ? "true" : "false") + ",\"content\":" +
           (deleted ? std::string("null") : tarq::json_quote(content)) + "}";
}

// The base is "base\n", ours adds a line above it and theirs a line below, so the plain case
// merges to "mine\nbase\ntheirs\n". The other rows change one condition each and show which
// outcome takes its place.
TEST_F(PushAnswer, AConflictIsSettledInItsOrder) {
    // After a merge or a copy the record holds the teammate's hash and not that of the disk. Our
    // text therefore still differs from the record and can go out on the new revision.
    const std::string theirs_sha = sha256_hex("base\ntheirs\n");
    struct Case {
        const char* name;
        bool deletion;
        std::function<void(const std::string& p)> setup;
        std::string reply;
        // Left empty, the loop would skip the check of the disk.
        std::optional<std::string> disk; // notes.md afterwards
        std::string rev, sha, hold, toast;
        std::function<void(const std::string& p)> check = nullptr;
    } cases[] = {
        {"teammate deletion", false, nullptr, conflict("", 4, true), "mine\nbase\n", "4", "", "", "",
         [&](const std::string& p) {
             // The teammate's deletion is recorded as revision 4 with an empty hash, so the kept
             // file counts as changed and the next push creates it again on base 4.
             EXPECT_EQ(pushed(p), change_body(p, "notes.md", "mine\nbase\n", "4"));
         }},
        {"restore after a local deletion", true, nullptr, conflict("base\ntheirs\n"), "base\ntheirs\n", "4", theirs_sha, "",
         "  peer changed notes.md after you deleted it \u2014 their version is back"},
        {"re-created meanwhile: settled like a change", true, [&](const std::string& p) { ws.write(p + "/notes.md", "base\ntheirs\n"); },
         conflict("base\ntheirs\n"), "base\ntheirs\n", "4", theirs_sha, "", ""},
        {"equal text", false, [&](const std::string& p) { ws.write(p + "/notes.md", "base\ntheirs\n"); }, conflict("base\ntheirs\n"),
         "base\ntheirs\n", "4", theirs_sha, "", ""},
        {"merged", false, nullptr, conflict("base\ntheirs\n"), "mine\nbase\ntheirs\n", "4", theirs_sha, "",
         "  Combined your changes to notes.md with peer's"},
        {"an unsaved open tab takes the copy", false,
         [&](const std::string& p) {
             // A loaded tab whose buffer differs from its saved text has unsaved typing. Merging
             // would change the file underneath it, so the file stays and their version goes into
             // a copy.
             state_set("loaded:" + p + "/notes.md", "1");
             state_set("buf:" + p + "/notes.md", "typing");
             state_set("saved:" + p + "/notes.md", "mine\nbase\n");
         },
         conflict("base\ntheirs\n"), "mine\nbase\n", "4", theirs_sha, "",
         "  peer changed notes.md at the same time \u2014 their version is saved next to yours",
         [&](const std::string& p) {
             EXPECT_EQ(read_file(ws.at(p + "/notes (from peer).md")), "base\ntheirs\n");
             EXPECT_EQ(state_get("buf:" + p + "/notes.md"), "typing");
             // The state outlives this case, so the tab is marked closed again.
             state_set("loaded:" + p + "/notes.md", "");
         }},
        {"a Latin-1 file takes the copy", false, [&](const std::string& p) { ws.write(p + "/notes.md", "caf\xE9\nbase\n"); },
         conflict("base\ntheirs\n"), "caf\xE9\nbase\n", "4", theirs_sha, "", "their version is saved next to yours"},
        {"no free name holds ours", false,
         [&](const std::string& p) {
             // Ours and theirs both replace the only line of the base, so no merge is possible and
             // a copy is needed.
             ws.write(p + "/notes.md", "mine\n");
             // Takes each copy name from 1 to 99. With nowhere to put their version, revision and
             // hash must stay at the old values, or their text would be lost from view.
             for (int n = 1; n <= 99; ++n)
                 ws.write(p + "/" + std::string(sync_copy_path("notes.md", kPeer, n)), "taken");
         },
         conflict("theirs\n"), "mine\n", "1", sha256_hex("base\n"), sha256_hex("mine\nbase\n"),
         "  peer changed notes.md at the same time \u2014 yours is kept but not sent; Studio will retry when either of you changes it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarq::toasts_clear();
        const std::string p = in_flight(c.deletion);
        if (c.setup)
            c.setup(p);
        // True in every row, even where no copy could be written: the answer was understood and
        // dealt with.
        EXPECT_TRUE(sync_apply_push_answer(p, c.reply, 200));
        if (c.disk) {
            EXPECT_EQ(read_file(ws.at(p + "/notes.md")), *c.disk);
        }
        EXPECT_EQ(state_get("sp.rev:" + p + "/notes.md"), c.rev);
        EXPECT_EQ(state_get("sp.sha:" + p + "/notes.md"), c.sha);
        EXPECT_EQ(state_get("sp.hold:" + p + "/notes.md"), c.hold);
        EXPECT_TRUE(fs::exists(ws.at(p + "/.tarq/sync.txt")));
        const std::string shown = toasts();
        if (c.toast.empty())
            EXPECT_EQ(shown, "");
        else
            EXPECT_NE(shown.find(c.toast), std::string::npos) << shown;
        if (c.check)
            c.check(p);
    }
}

// A board is JSON, where joining lines from two sides could break the syntax. Ours stays in place
// and theirs is written to the first copy name. in_flight() only handles notes.md, so the state is
// set up here.
TEST_F(PushAnswer, ABoardInConflictIsCopiedNotMerged) {
    const std::string p = project(false);
    const std::string board = "tasks.gridline.json";
    ws.write(p + "/" + board, "{\"mine\":1}");
    sync_record_file(p, board, "1", sha256_hex("{}"));
    sync_base_save(p, board, "{}");
    state_set("sync.path", board);
    state_set("sync.sha", sha256_hex("{\"mine\":1}"));
    state_set("sync.content", "{\"mine\":1}");
    EXPECT_TRUE(sync_apply_push_answer(p, conflict("{\"theirs\":1}"), 200));
    EXPECT_EQ(read_file(ws.at(p + "/" + board)), "{\"mine\":1}");
    EXPECT_EQ(read_file(ws.at(p + "/" + std::string(sync_copy_path(board, kPeer, 1)))), "{\"theirs\":1}");
    EXPECT_NE(toasts().find("their version is saved next to yours"), std::string::npos) << toasts();
}

// ---- provide ----

TEST_F(Push, ProvideSendsTheFirstCopyItHas) {
    // Each case asks for a text by its hash. The file, the held text, the base and the empty text
    // can each supply it, and the first one that matches is sent.
    struct Case {
        const char* name;
        std::function<void(const std::string& p)> setup;
        std::string asked; // the text whose hash is asked for
        bool sent;
    } cases[] = {
        {"the file", nullptr, "base\n", true},
        {"the held text", [&](const std::string& p) { state_set("sp.behindtext:" + p + "/notes.md", "held\n"); }, "held\n", true},
        {"the base", [&](const std::string& p) { sync_base_save(p, "notes.md", "older\n"); ws.write(p + "/notes.md", "newer\n"); },
         "older\n", true},
        {"the empty text", [&](const std::string& p) { fs::remove(ws.at(p + "/notes.md")); }, "", true},
        {"a link is no copy",
         [&](const std::string& p) {
             // The link leads to a text with the very hash asked for, and no other source has it,
             // so a body here would mean the link was followed.
             ws.write(p + "/elsewhere.md", "linked\n");
             fs::remove(ws.at(p + "/notes.md"));
             fs::create_symlink("elsewhere.md", ws.at(p + "/notes.md"));
         },
         "linked\n", false},
        {"nothing of that hash", nullptr, "gone\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = project();
        if (c.setup)
            c.setup(p);
        // One entry per line: path, revision and hash, separated by tabs. The 7 must come back in
        // the body as a number.
        state_set("sp.provide:" + p, "notes.md\t7\t" + std::string(sha256_hex(c.asked)) + "\n");
        bool started = false;
        const std::string body = sent([&] { started = sync_provide_next(p); }, "provide");
        EXPECT_EQ(started, c.sent);
        EXPECT_EQ(body, c.sent ? "{" + json_pair("space", "sp-" + p) + "," + json_pair("path", "notes.md") + ",\"rev\":7," +
                                     json_pair("content", c.asked) + "}"
                               : "");
        // The entry is gone whether or not a copy was found, so a request that cannot be met is
        // not tried again.
        EXPECT_EQ(state_get("sp.provide:" + p), "");
    }
}

TEST_F(Push, ProvideDropsWhatItCantAnswerBeforeTheSentLineAndKeepsWhatFollows) {
    const std::string p = project();
    const std::string has = sha256_hex("base\n"), lacks = sha256_hex("nope\n");
    const std::string later = "b.md\t9\t" + lacks + "\n";
    // The first line lacks a hash and the second asks for a text that is nowhere, so both are
    // passed over. The third is the first that can be met. Of the lines after it, only the one for
    // b.md is well formed.
    state_set("sp.provide:" + p, "a.md\t1\n" + std::string("notes.md\t2\t") + lacks + "\nnotes.md\t3x\t" + has +
                                     "\nc.md\t1\t2\t3\t4\n" + later + "odd\n");
    const std::string body = sent([&] { EXPECT_TRUE(sync_provide_next(p)); }, "provide");
    // "3x" is not all digits, so the revision goes out as 0 while the text is still sent.
    EXPECT_NE(body.find(",\"rev\":0,"), std::string::npos) << body;
    // The b.md line waits for the next call. The malformed c.md and "odd" lines are dropped
    // although they stand after the line that was sent.
    EXPECT_EQ(state_get("sp.provide:" + p), later);
    // No copy matches the hash for b.md, so this call starts nothing, returns false and still
    // empties the list.
    EXPECT_EQ(sent([&] { EXPECT_FALSE(sync_provide_next(p)); }, "provide"), "");
    EXPECT_EQ(state_get("sp.provide:" + p), "");
}

// ---- through the relay ----

TEST_F(Push, AConflictThroughTheRelayLeavesACopyAndBothGoOut) {
    // Without notes.md, because its first version is to come from the relay.
    const std::string p = project(false);
    const std::string space = "sp-" + p;
    core.post("/test/relay/make", "{" + json_pair("space", space) + ",\"members\":[\"" + kMe + "\",\"" + kPeer + "\"]}");
    auto put = [&](const std::string& content) {
        core.post("/test/relay/put", "{" + json_pair("space", space) + "," + json_pair("email", kPeer) + "," +
                                         json_pair("path", "notes.md") + "," + json_pair("content", content) + "}");
    };
    put("line\n");
    // Pulled and not recorded by hand, so that the revision and the base are the relay's own.
    core_request("sync", "/v1/space/pull", "{" + json_pair("space", space) + ",\"since\":0,\"file\":\"\"}");
    tarq::testing::wait_for_job("sync");
    ASSERT_TRUE(sync_apply_pull(p, tarq::job_result("sync"), tarq::job_status("sync"))) << tarq::job_result("sync");
    ASSERT_EQ(state_get("sp.rev:" + p + "/notes.md"), "1");

    // The relay is now at revision 2 while the project still knows 1, so the push below is based
    // on an outdated version.
    put("peer line\n");
    ws.write(p + "/notes.md", "my line\n");
    EXPECT_EQ(pushed(p), change_body(p, "notes.md", "my line\n", "1"));
    // A conflict also arrives with status 200; only the body tells it from an accepted change.
    ASSERT_EQ(tarq::job_status("sync"), 200) << tarq::job_result("sync");
    EXPECT_TRUE(sync_apply_push_answer(p, tarq::job_result("sync"), 200));
    EXPECT_EQ(read_file(ws.at(p + "/notes (from peer).md")), "peer line\n");
    EXPECT_NE(toasts().find("peer changed notes.md at the same time"), std::string::npos) << toasts();

    // The copy is a new file, hence base 0. It goes before notes.md because a space sorts before a
    // dot.
    EXPECT_EQ(pushed(p), change_body(p, "notes (from peer).md", "peer line\n", "0"));
    EXPECT_TRUE(sync_apply_push_answer(p, tarq::job_result("sync"), tarq::job_status("sync")));
    // Settling the conflict recorded the teammate's revision 2, so our line is now based on it and
    // the relay accepts it as 3.
    EXPECT_EQ(pushed(p), change_body(p, "notes.md", "my line\n", "2"));
    EXPECT_TRUE(sync_apply_push_answer(p, tarq::job_result("sync"), tarq::job_status("sync")));
    EXPECT_EQ(state_get("sp.rev:" + p + "/notes.md"), "3");
    // Both files now match their records, so the exchange has come to rest.
    EXPECT_EQ(pushed(p), "");
}

} // namespace
