// The line differ and the three-way merge: exact hunks, the merge table of the sync's cases, the
// fallback for middles too large for the table, and a merge into an open tab.
#include "studio/sync/sync.h"

#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace studio;
using tarq::sha256_hex;
using tarq::state_get;
using tarq::state_set;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;

namespace {

using Script = std::vector<std::int64_t>;

// numbered(3, "a") gives a0, a1, a2. No line repeats within a list, and lists with different tags
// share no line, which the size tests below rely on.
std::vector<std::string> numbered(int count, const std::string& tag, int from = 0) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(tag + std::to_string(from + i));
    return lines;
}

// The views point into the strings of `lines`, so that list has to outlive them. A temporary such
// as numbered(1001, "a") lives until the end of the full expression, which covers the line_diff
// call.
std::vector<std::string_view> views(const std::vector<std::string>& lines) {
    return {lines.begin(), lines.end()};
}

// The other list, rebuilt from the base list and the script.
std::vector<std::string> apply(const std::vector<std::string>& a, const std::vector<std::string>& b, const Script& s) {
    std::vector<std::string> out;
    std::int64_t c = 0;
    // A hunk is four numbers: the half-open range of a that goes, then the range of b that
    // replaces it. For a b c against a x y c, {1, 2, 1, 3} copies "a", adds "x" and "y" and moves
    // c to 2, so the tail adds "c". Script{-1} holds no whole hunk and would give back a
    // unchanged, so callers rule it out first.
    for (std::size_t h = 0; h + 3 < s.size(); h += 4) {
        out.insert(out.end(), a.begin() + c, a.begin() + s[h]);
        out.insert(out.end(), b.begin() + s[h + 2], b.begin() + s[h + 3]);
        // Hunks must ascend without overlapping, or the next copy from a would start after its own
        // end.
        c = s[h + 1];
    }
    out.insert(out.end(), a.begin() + c, a.end());
    return out;
}

// Scripts are compared exactly, so the choice between equally short ones counts: for a b against b
// a, the expected one inserts "b", keeps "a" and deletes the old "b".
TEST(LineDiff, HunksAsTheTableWalksThem) {
    struct Case {
        const char* name;
        std::vector<std::string> a, b;
        Script script;
    } cases[] = {
        {"equal", {"a", "b"}, {"a", "b"}, {}},
        {"swapped", {"a", "b"}, {"b", "a"}, {0, 0, 0, 1, 1, 2, 2, 2}},
        {"insert", {"a", "c"}, {"a", "b", "c"}, {1, 1, 1, 2}},
        {"delete", {"a", "b", "c"}, {"a", "c"}, {1, 2, 1, 1}},
        {"replace", {"a", "b", "c"}, {"a", "x", "y", "c"}, {1, 2, 1, 3}},
        {"1,000 x 2,000 is still compared", numbered(1000, "a"), numbered(2000, "b"), {0, 1000, 0, 2000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_diff(views(c.a), views(c.b)), c.script);
    }
    // Near the limit with lines in common, the table itself: after each line of a, a new line.
    std::vector<std::string> a = numbered(1000, "a"), b;
    Script interleaved;
    for (int i = 0; i < 1000; ++i) {
        b.push_back("a" + std::to_string(i));
        b.push_back("b" + std::to_string(i));
        // Line i of a stands at 2i in b and its new line at 2i + 1: i = 0 gives {1, 1, 1, 2}, i =
        // 999 gives {1000, 1000, 1999, 2000}.
        interleaved.insert(interleaved.end(), {i + 1, i + 1, 2 * i + 1, 2 * i + 2});
    }
    EXPECT_EQ(line_diff(views(a), views(b)), interleaved);
    // One more line and nothing in common: the table would be too large, and so is the search.
    EXPECT_EQ(line_diff(views(numbered(1001, "a")), views(numbered(2000, "b"))), Script{-1});
}

TEST(LineDiff, MiddlesTooLargeForTheTableFallBackToAMinimalDifference) {
    // 5,000 lines, every 100th changed: far past the table's limit, a few hundred steps of search.
    std::vector<std::string> a = numbered(5000, "line "), b = a;
    for (std::size_t i = 50; i < b.size(); i += 100)
        b[i] = "changed " + std::to_string(i);
    // Inserted after the changes, so that i above means the same line in both lists.
    b.insert(b.begin() + 4321, "new");
    const Script script = line_diff(views(a), views(b));
    ASSERT_NE(script, Script{-1});
    EXPECT_EQ(apply(a, b, script), b);
    EXPECT_EQ(script.size(), 51u * 4u);
    for (std::size_t h = 0; h + 3 < script.size(); h += 4)
        if (script[h] != 4321) {
            EXPECT_EQ(script[h + 1] - script[h], 1) << script[h];
        }
}

TEST(LineDiff, TheFallbackFindsAsManyCommonLinesAsATableWould) {
    std::vector<std::string> a, b;
    unsigned seed = 7;
    // The fixed seed gives the same lists on every run. Unsigned overflow wraps by definition, and
    // the shift drops the low bits, which repeat after short periods in such a generator.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    for (int i = 0; i < 1600; ++i)
        a.push_back(std::to_string(next() % 7));
    // Roll 1 adds a line and still copies the current one. With just seven different texts in a,
    // many alignments are possible, which makes the search work harder.
    for (const auto& line : a) {
        const unsigned roll = next() % 40;
        if (roll == 0)
            continue;                       // deleted
        if (roll == 1)
            b.push_back(std::to_string(next() % 7)); // inserted
        b.push_back(roll == 2 ? "changed" : line);
    }
    const Script script = line_diff(views(a), views(b));
    ASSERT_NE(script, Script{-1});
    EXPECT_EQ(apply(a, b, script), b);
    // The longest common subsequence, by the plain table.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // lcs[i][j] is the longest common length of a from i and b from j. Filling from the end has
    // its neighbours ready; the extra row and column of zeros stand for a used-up list.
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::int64_t removed = 0;
    for (std::size_t h = 0; h + 3 < script.size(); h += 4)
        removed += script[h + 1] - script[h];
    // The lines of a that aren't removed are the common ones. Comparing their number allows
    // another alignment of equal length.
    EXPECT_EQ(static_cast<std::int64_t>(a.size()) - removed, lcs[0][0]);
}

struct MergeCase {
    const char* name;
    std::string base, mine, theirs;
    // nullopt means a conflict.
    std::optional<std::string> merged;
};

TEST(ThreeWayMerge, TheSyncsCases) {
    const std::string base = "a\nb\nc\nd\ne";
    MergeCase cases[] = {
        {"disjoint edits", base, "a\nB\nc\nd\ne", "a\nb\nc\nD\ne", "a\nB\nc\nD\ne"},
        {"neighbouring lines", base, "a\nB\nc\nd\ne", "a\nb\nC\nd\ne", std::nullopt},
        {"an insertion next to a changed line", base, "a\nB\nc\nd\ne", "a\nb\nx\nc\nd\ne", std::nullopt},
        {"the same change on both sides", base, "a\nB\nc\nd\ne", "a\nB\nc\nD\ne", "a\nB\nc\nD\ne"},
        {"the same insertion", base, "a\nx\nb\nc\nd\ne", "a\nx\nb\nc\nd\nE", "a\nx\nb\nc\nd\nE"},
        {"different insertions at one place", base, "a\nx\nb\nc\nd\ne", "a\ny\nb\nc\nd\ne", std::nullopt},
        {"a final line feed against a changed last line", "a\nb", "a\nb\n", "a\nB", std::nullopt},
        {"CRLF against LF", "a\nb\nc", "a\r\nb\r\nc", "a\nb\nC", std::nullopt},
        {"mine is the base", base, base, "x", "x"},
        {"theirs is the base", base, "x", base, "x"},
        {"both the same", base, "x", "x", "x"},
        {"an empty base", "", "a\n", "\nb", "a\n\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A success that leaves the output alone would show up in the comparison below.
        std::string merged = "untouched";
        const bool ok = sync_merge_texts(c.base, c.mine, c.theirs, merged);
        EXPECT_EQ(ok, c.merged.has_value());
        if (ok && c.merged) {
            EXPECT_EQ(merged, *c.merged);
        }
    }
}

// A file after a local save: the disk and the open tab hold `mine`, while the record and the
// stored base still hold the last synced text.
class SyncMerge : public ::testing::Test {
protected:
    void SetUp() override {
        tarq::toasts_clear();
        ws.write("m/notes.md", mine);
        state_set("sp.sha:m/notes.md", sha256_hex(base));
        sync_base_save("m", "notes.md", base);
        state_set("loaded:m/notes.md", "1");
        state_set("buf:m/notes.md", mine);
        state_set("saved:m/notes.md", mine);
    }
    // The state keys are set outside the fixture, so the tab is closed here for the tests that
    // follow.
    void TearDown() override {
        state_set("loaded:m/notes.md", "");
        tarq::toasts_clear();
    }
    const std::string base = "one\ntwo\nthree\n";
    const std::string mine = "ONE\ntwo\nthree\n";
    const std::string theirs = "one\ntwo\nTHREE\n";
    const std::string merged = "ONE\ntwo\nTHREE\n";
    TempWorkspace ws;
};

TEST_F(SyncMerge, AnOpenTabWithoutEditsShowsTheMergeAndTheirsBecomesTheBase) {
    ASSERT_TRUE(sync_merge("m", "notes.md", mine, theirs, "bob.smith@example.com"));
    EXPECT_EQ(read_file(ws.at("m/notes.md")), merged);
    EXPECT_EQ(state_get("buf:m/notes.md"), merged);
    EXPECT_EQ(state_get("saved:m/notes.md"), merged);
    EXPECT_EQ(state_get("merge.ok"), "1");
    EXPECT_EQ(sync_base_read("m", sha256_hex(theirs)), theirs);
    // The next merge starts from the text the teammate has, so the merged text is not stored as a
    // base.
    EXPECT_EQ(sync_base_read("m", sha256_hex(merged)), "");
    ASSERT_EQ(tarq::toast_texts().size(), 1u);
    EXPECT_NE(tarq::toast_texts()[0].find("  Combined your changes to notes.md with bob.smith's"), std::string::npos);
}

TEST_F(SyncMerge, UnsavedEditsStayInTheTab) {
    // A buffer that differs from the saved text is what makes the tab count as edited.
    state_set("buf:m/notes.md", "typing");
    ASSERT_TRUE(sync_merge("m", "notes.md", mine, theirs, "bob@example.com"));
    EXPECT_EQ(read_file(ws.at("m/notes.md")), merged);
    EXPECT_EQ(state_get("buf:m/notes.md"), "typing");
    EXPECT_EQ(state_get("saved:m/notes.md"), mine);
}

// merge.ok tells the failures apart: it keeps its "x" when no base is found and becomes "0" when
// the texts were compared and conflict.
TEST_F(SyncMerge, WithoutABaseOrOnAConflictNothingIsWritten) {
    state_set("merge.ok", "x");
    state_set("sp.sha:m/notes.md", sha256_hex("no such base"));
    EXPECT_FALSE(sync_merge("m", "notes.md", mine, theirs, "bob@example.com"));
    EXPECT_EQ(state_get("merge.ok"), "x");
    state_set("sp.sha:m/notes.md", "");
    EXPECT_FALSE(sync_merge("m", "notes.md", mine, theirs, "bob@example.com"));
    EXPECT_EQ(state_get("merge.ok"), "x");
    state_set("sp.sha:m/notes.md", sha256_hex(base));
    EXPECT_FALSE(sync_merge("m", "notes.md", mine, "ONE!\ntwo\nthree\n", "bob@example.com"));
    EXPECT_EQ(state_get("merge.ok"), "0");
    EXPECT_FALSE(sync_merge("m", "logo.png", mine, theirs, "bob@example.com"));
    EXPECT_EQ(read_file(ws.at("m/notes.md")), mine);
    EXPECT_TRUE(tarq::toast_texts().empty());
    // The empty text's hash needs no base file: the base is the one empty line.
    state_set("sp.sha:m/notes.md", sha256_hex(""));
    // The merge takes its own side from the argument: the disk still holds `mine` here, yet the
    // result is built from "a\n".
    EXPECT_TRUE(sync_merge("m", "notes.md", "a\n", "\nb", "bob@example.com"));
    EXPECT_EQ(read_file(ws.at("m/notes.md")), "a\n\nb");
}

} // namespace
