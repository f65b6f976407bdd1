// The sync file and held texts: loading once per space record, every line form, the held-text
// check that asks for a pull from 0, the tidy of ".tarq/behind", and the save byte for byte.
#include "studio/sync/sync.h"

#include "studio/shell/shell.h"

#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace studio;
using tarq::sha256_hex;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::names_in;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Checks that sync state survives the trip between a project's sync file and the keyed state
// store, in both directions. A test makes a fresh project folder, loads it and reads the "sp."
// keys, or sets those keys, saves, and compares the file's bytes. A load leaves the keys alone
// while the space record's stamp is unchanged, so a test that wants the file read again must move
// that stamp first. The clock is fixed and the toasts are emptied around the tests, so times and
// toast counts come out exact.
const std::string kHash = sha256_hex("synced text");

class SyncFile : public ::testing::Test {
protected:
    void SetUp() override {
        studio_now_set(5000.0);
        tarq::toasts_clear();
    }
    void TearDown() override {
        studio_now_set(std::nullopt);
        tarq::toasts_clear();
    }
    // A shared project of a name no earlier test used, with its sync file and held texts.
    std::string project(const std::string& sync_txt, const std::map<std::string, std::string>& behind = {}) {
        // The state keys contain the project name, so a new name for each call keeps one table row
        // from reading what another left behind.
        static int s_count = 0;
        std::string name = "sf" + std::to_string(++s_count);
        ws.write(name + "/.tarq/space.txt", "sp-1\n");
        // An empty text means no sync file at all, not a file of zero bytes.
        if (!sync_txt.empty())
            ws.write(name + "/.tarq/sync.txt", sync_txt);
        for (const auto& [file, text] : behind)
            ws.write(name + "/.tarq/behind/" + file, text);
        return name;
    }
    // Moves the record's time on by 3 s and leaves its bytes alone, so a reload that follows is
    // due to the stamp and not to a changed space id.
    void touch_space(const std::string& name) {
        const std::string path = ws.at(name + "/.tarq/space.txt");
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
    }
    TempWorkspace ws;
};

TEST_F(SyncFile, LoadsEachLineFormAndChecksHeldTexts) {
    const std::string held = "their version\n";
    const std::string h = sha256_hex(held);
    // A "#behind" line whose hash, revision or held file fails the check is dropped and turns the
    // sequence into "0", even where the file said 7. A path the filter refuses is dropped too, but
    // the 7 stays. Lines with the wrong number of fields, such as a "#behind" with five, are
    // skipped without touching the sequence. A "#space" other than the project's own sp-1 discards
    // the known files and held texts and gives "0".
    struct Case {
        const char* name;
        std::string sync_txt;
        std::map<std::string, std::string> behind;
        std::string seq, known, behindlist;
    } cases[] = {
        {"two lines", "#seq\t12\nnotes/a.tq\t3\t" + kHash + "\n", {}, "12", "notes/a.tq\n", ""},
        {"carriage returns stay; the held hash has 65 characters", "#seq\t12\r\na.md\t3\t" + kHash + "\r\n#behind\ta.md\t4\t" + h + "\r\n",
         {{h, held}}, "0", "a.md\n", ""},
        {"a held text", "#seq\t7\na.md\t3\t" + kHash + "\n#behind\ta.md\t4\t" + h + "\n", {{h, held}}, "7", "a.md\n", "a.md\n"},
        {"a missing held file", "#seq\t7\n#behind\ta.md\t4\t" + h + "\n", {}, "0", "", ""},
        {"a 63-character hash", "#seq\t7\n#behind\ta.md\t4\t" + h.substr(1) + "\n", {{h.substr(1), held}}, "0", "", ""},
        {"a path the filter refuses", "#seq\t7\n#behind\ta\\b.md\t4\t" + h + "\n", {{h, held}}, "7", "", ""},
        {"a revision that is no number", "#seq\t7\n#behind\ta.md\t4,5\t" + h + "\n", {{h, held}}, "0", "", ""},
        {"the empty text needs no file", "#seq\t7\n#behind\te.md\t2\t" + sha256_hex("") + "\n", {}, "7", "", "e.md\n"},
        {"a sequence that is no number", "#seq\tabc\n", {}, "", "", ""},
        {"damaged lines", "#seq\t5\n\nx\ty\n#Seq\t1\na\tb\tc\td\te\n#behind\tq.md\t1\t2\t3\n", {}, "5", "", ""},
        {"another space", "#seq\t9\n#space\tsp-0\na.md\t3\t" + kHash + "\n#behind\ta.md\t4\t" + h + "\n", {{h, held}}, "0", "", ""},
        {"this space", "#seq\t9\n#space\tsp-1\na.md\t3\t" + kHash + "\n", {}, "9", "a.md\n", ""},
        {"no file", "", {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The load reads these files from disk, so both the sync file and the held texts must be
        // in place before it runs.
        const std::string p = project(c.sync_txt, c.behind);
        sync_state_load(p);
        EXPECT_EQ(state_get("sp.seq:" + p), c.seq);
        EXPECT_EQ(state_get("sp.known:" + p), c.known);
        EXPECT_EQ(state_get("sp.behindlist:" + p), c.behindlist);
        // Stays empty in the rows that reset the sequence too: after a load, the "0" in "sp.seq"
        // alone carries the request for a full pull.
        EXPECT_EQ(state_get("sp.repull:" + p), "");
        EXPECT_EQ(state_get("sp.behindok:" + p), "");
        EXPECT_EQ(state_get("sp.loaded:" + p), "1");
        // The fixture's clock of 5000.0 plus 600 s.
        EXPECT_EQ(state_get("sp.tidy:" + p), "5600.0");
        if (c.known == "a.md\n") {
            EXPECT_EQ(state_get("sp.rev:" + p + "/a.md"), "3");
        }
        // Only the row with an accepted held text for a.md gets here; the row for the empty text
        // lists e.md instead.
        if (c.behindlist == "a.md\n") {
            EXPECT_EQ(state_get("sp.behind:" + p + "/a.md"), "4");
            EXPECT_EQ(state_get("sp.behindtext:" + p + "/a.md"), held);
        }
    }
}

TEST_F(SyncFile, CarriageReturnsStayInTheLastField) {
    const std::string p = project("#seq\t1\na.md\t3\t" + kHash + "\r\n");
    sync_state_load(p);
    // A file line's hash is kept as it stands, here with 65 characters, whereas a "#behind" line
    // with such a hash is refused.
    EXPECT_EQ(state_get("sp.sha:" + p + "/a.md"), kHash + "\r");
}

TEST_F(SyncFile, LoadsOncePerSpaceRecordStamp) {
    const std::string p = project("#seq\t4\na.md\t3\t" + kHash + "\n");
    sync_state_load(p);
    EXPECT_EQ(state_get("sp.stamp:" + p), sync_space_stamp(p));
    // "0.000000" is the stamp of a project without a space record; ruling it out shows that the
    // equality above compares a real time.
    EXPECT_NE(sync_space_stamp(p), "0.000000");
    // Marks that only a real load would overwrite: the file says 4, so a sequence still at 40
    // proves that the second call read nothing.
    state_set("sp.tidy:" + p, "x");
    state_set("sp.seq:" + p, "40");
    sync_state_load(p);
    EXPECT_EQ(state_get("sp.tidy:" + p), "x");
    EXPECT_EQ(state_get("sp.seq:" + p), "40");
    touch_space(p);
    sync_state_load(p);
    EXPECT_EQ(state_get("sp.seq:" + p), "4");
    // The path appears once after two real loads, so a reload replaces the list rather than adding
    // to it.
    EXPECT_EQ(state_get("sp.known:" + p), "a.md\n");
    EXPECT_EQ(sync_space_stamp("nowhere"), "0.000000");
}

TEST_F(SyncFile, TheLoadTidiesHeldTextsNoLineNames) {
    const std::string held = "held";
    const std::string h = sha256_hex(held);
    // Two lines share one hash and therefore one held file, which must stay as long as either
    // names it. The stray plain file goes, while the subfolder is left in place.
    const std::string p = project("#seq\t1\n#behind\ta.md\t2\t" + h + "\n#behind\tb.md\t3\t" + h + "\n",
                                  {{h, held}, {"notes.txt", "stray"}, {"sub/x", "kept"}});
    sync_state_load(p);
    EXPECT_EQ(state_get("sp.behindlist:" + p), "a.md\nb.md\n");
    EXPECT_EQ(names_in(ws.at(p + "/.tarq/behind")), (std::vector<std::string>{h, "sub"}));
}

TEST_F(SyncFile, SaveThenLoadGivesTheKeysBack) {
    const std::string p = project("");
    const std::string held = "held text";
    sync_state_load(p);
    state_set("sp.seq:" + p, "31");
    sync_record_file(p, "a.md", "3", kHash);
    // An empty revision and hash still make a known file: it is saved as the path with two empty
    // fields and comes back in the list.
    sync_record_file(p, "gone.md", "", "");
    state_set("sp.behind:" + p + "/h.md", "6");
    state_set("sp.behindtext:" + p + "/h.md", held);
    // dead.md is listed but has neither a revision nor a text, so the save writes no line for it
    // and the reload no longer lists it.
    state_set("sp.behindlist:" + p, "h.md\ndead.md\n");
    // The saved line names the held text by its hash, so the reload needs a file of that name with
    // matching bytes.
    ws.write(p + "/.tarq/behind/" + sha256_hex(held), held);
    ASSERT_TRUE(sync_state_save(p));
    EXPECT_EQ(read_file(ws.at(p + "/.tarq/sync.txt")),
              "#seq\t31\n#space\tsp-1\na.md\t3\t" + kHash + "\ngone.md\t\t\n#behind\th.md\t6\t" + sha256_hex(held) + "\n");

    // Without a new stamp the load would do nothing, and the checks below would pass on the keys
    // set by hand above.
    touch_space(p);
    sync_state_load(p);
    EXPECT_EQ(state_get("sp.seq:" + p), "31");
    EXPECT_EQ(state_get("sp.known:" + p), "a.md\ngone.md\n");
    EXPECT_EQ(state_get("sp.rev:" + p + "/a.md"), "3");
    EXPECT_EQ(state_get("sp.sha:" + p + "/a.md"), kHash);
    EXPECT_EQ(state_get("sp.rev:" + p + "/gone.md"), "");
    EXPECT_EQ(state_get("sp.behind:" + p + "/h.md"), "6");
    EXPECT_EQ(state_get("sp.behindtext:" + p + "/h.md"), held);
    EXPECT_EQ(state_get("sp.behindlist:" + p), "h.md\n");
}

TEST_F(SyncFile, ASaveThatCannotBeWrittenSaysSoOnce) {
    const std::string p = project("#seq\t1\n");
    sync_state_load(p);
    // The "#seq" and "#space" lines take 7 + 12 = 19 bytes and would fit the limit of 20; the
    // 203-character path is what makes the write fail.
    state_set("sp.known:" + p, std::string(200, 'a') + ".md\n");
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(tarq::testing::with_file_size_limit(20, [&] { return sync_state_save(p); }));
    // The failed saves leave the earlier file whole, neither cut short nor emptied.
    EXPECT_EQ(read_file(ws.at(p + "/.tarq/sync.txt")), "#seq\t1\n");
    const auto toasts = tarq::toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("  Co-Op sync couldn't save its state for " + p + ": can't write file "), std::string::npos)
        << toasts[0];
    // Nothing known: the two lines alone.
    state_set("sp.known:" + p, "");
    state_set("sp.seq:" + p, "");
    // The same project saves again once the limit is gone; an empty sequence is written as an
    // empty field, not as 0.
    ASSERT_TRUE(sync_state_save(p));
    EXPECT_EQ(read_file(ws.at(p + "/.tarq/sync.txt")), "#seq\t\n#space\tsp-1\n");
}

} // namespace
