#include "runtime/window/registry.h"

#include "runtime/window/automation.h"
#include "tests/support/window/scripted.h"

#include <gtest/gtest.h>

using namespace tarq;

namespace {
const Rect kScreen{0, 0, 1440, 900};

class LabelRegistry : public tarq::testing::ScriptedTest {
protected:
    // Registers labels at rows 0, 1, 2... of 20 points each and completes the frame.
    static void frame_of_labels(const std::vector<std::string>& texts) {
        float y = 0;
        for (const auto& text : texts) {
            label_register(text, Rect{0, y, 100, y + 20}, kScreen);
            y += 20;
        }
        label_registry_roll();
    }
    static Rect row(int n) { return Rect{0, float(20 * n), 100, float(20 * n + 20)}; }
};
} // namespace

TEST_F(LabelRegistry, TapTiersFindTheRightWidget) {
    const std::string icon_save = "\ue0f2  Save"; // an icon glyph, two spaces, the text
    struct Case {
        std::vector<std::string> labels;
        const char* label;
        std::uint64_t nth;
        std::optional<int> row;
    } cases[] = {
        {{icon_save}, "Save", 1, 0},                       // loose: icon and spaces stripped
        {{"Save all", "Save"}, "Save", 1, 1},              // exact beats the prefix "Save all"
        {{"Save all", "Save"}, "save", 1, 1},              // loose beats it too
        {{"Save all", "Save"}, "Save", 2, std::nullopt},   // one exact Save: #2 fails, no fallback
        {{"Save", "Save all", "Save"}, "Save", 2, 2},
        {{"Save", "Save"}, "Save", 0, 0},                  // nth 0 counts as 1
        {{"Save all"}, "Save", 1, 0},                      // prefix
        {{"Save-as"}, "save", 1, 0},
        {{"Saved"}, "Save", 1, std::nullopt},              // a letter follows: no prefix match
        {{"Save2"}, "Save", 1, std::nullopt},              // so does a digit
        {{"Save\u00e9"}, "Save", 1, std::nullopt},         // and a letter outside ASCII
        {{"Save all", "Save as"}, "Save", 2, 1},
        {{"\u00c4NDERN"}, "\u00e4ndern", 1, 0},            // Unicode lower case
        {{"  Run  "}, "Run", 1, 0},                        // registered texts are trimmed
        {{"Open"}, "Close", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " #" + std::to_string(c.nth));
        frame_of_labels(c.labels);
        auto found = label_find(c.label, c.nth, "");
        if (c.row)
            EXPECT_EQ(found, row(*c.row));
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

TEST_F(LabelRegistry, FieldsAreSearchedWhenNoLabelMatches) {
    label_register("Name", row(0), kScreen);
    field_focus_check("  Name  ", row(1), kScreen);
    field_register("Email", row(2), kScreen);
    field_register("   ", row(3), kScreen); // blank hints are not recorded
    label_registry_roll();
    EXPECT_EQ(label_find("Name", 1, ""), row(0));
    EXPECT_EQ(label_find("email", 1, ""), row(2));
    EXPECT_EQ(fields_previous().size(), 2u);
    // Labels decide first even when a field would have an nth match.
    EXPECT_EQ(label_find("Name", 2, ""), std::nullopt);
}

TEST_F(LabelRegistry, AreasLimitTheSearchToTheirRect) {
    area_register("top", "top", Rect{0, 0, 1440, 40});
    area_register("Explorer", "left", Rect{0, 40, 300, 900});
    area_register("explorer", "left", Rect{1100, 40, 1440, 900});
    label_register("Run", Rect{10, 10, 60, 30}, kScreen);        // in top
    label_register("Run", Rect{20, 100, 80, 120}, kScreen);      // in Explorer
    label_register("Run", Rect{1200, 100, 1260, 120}, kScreen);  // in explorer
    label_register("Open in nowhere", Rect{400, 400, 500, 420}, kScreen);
    label_register("Top", Rect{400, 500, 500, 520}, kScreen);
    label_registry_roll();

    EXPECT_EQ(label_find("Run", 1, "top"), (Rect{10, 10, 60, 30}));
    EXPECT_EQ(label_find("Run", 2, "top"), std::nullopt);
    EXPECT_EQ(label_find("Run", 3, ""), (Rect{1200, 100, 1260, 120}));
    // Byte-for-byte name first, else the last name equal but for ASCII case.
    EXPECT_EQ(label_find("Run", 1, "Explorer"), (Rect{20, 100, 80, 120}));
    EXPECT_EQ(label_find("Run", 1, "explorer"), (Rect{1200, 100, 1260, 120}));
    EXPECT_EQ(label_find("Run", 1, "EXPLORER"), (Rect{1200, 100, 1260, 120}));
    EXPECT_EQ(label_find("Top", 1, "top"), std::nullopt);
    // No area of that name: the whole text is a label.
    EXPECT_EQ(label_find("Open", 1, "nowhere"), (Rect{400, 400, 500, 420}));
    EXPECT_EQ(label_find("Run", 1, "nowhere"), std::nullopt);
}

TEST_F(LabelRegistry, AreaMembershipGoesByTheCentreEdgesIncluded) {
    const Rect area{0, 0, 100, 40};
    std::vector<LabelEntry> list = {
        {"A", Rect{90, 30, 130, 50}},   // centre (110, 40): outside
        {"A", Rect{80, 30, 120, 50}},   // centre (100, 40): on the corner, inside
    };
    EXPECT_EQ(label_find_in(list, "A", 1, area), list[1].rect);
    EXPECT_EQ(label_find_in(list, "A", 1, std::nullopt), list[0].rect);
}

TEST_F(LabelRegistry, LookupsSeeOnlyTheLastCompleteFrame) {
    label_register("Go", row(0), kScreen);
    EXPECT_EQ(label_find("Go", 1, ""), std::nullopt); // still being drawn
    label_registry_roll();
    EXPECT_EQ(label_find("Go", 1, ""), row(0));
    label_registry_roll(); // a frame that drew no Go
    EXPECT_EQ(label_find("Go", 1, ""), std::nullopt);
}

TEST_F(LabelRegistry, NothingIsRecordedWithoutAScriptOrARect) {
    window_scripted_set(false);
    label_register("Go", row(0), kScreen);
    area_register("top", "top", kScreen);
    window_scripted_set(true);
    label_register("Empty", Rect{10, 10, 10, 30}, kScreen);
    label_register("Inverted", Rect{10, 30, 50, 10}, kScreen);
    label_register("   ", row(2), kScreen); // blank labels are kept
    label_registry_roll();
    ASSERT_EQ(labels_previous().size(), 1u);
    EXPECT_EQ(labels_previous()[0].text, "");
    EXPECT_TRUE(areas_previous().empty());
}

namespace {
std::vector<Rect> s_scrolled;
void record_scroll(const Rect& rect) { s_scrolled.push_back(rect); }
} // namespace

TEST_F(LabelRegistry, HiddenWidgetsAreNotedAndScrolledOnRequest) {
    s_scrolled.clear();
    label_scroll_handler_set(record_scroll);
    const Rect clip{0, 0, 300, 200};
    const Rect visible{0, 180, 100, 210};   // centre (50, 195): inside
    const Rect edge{0, 190, 100, 210};      // centre (50, 200): on the edge, inside
    const Rect below{0, 600, 100, 620};
    label_register("Visible", visible, clip);
    label_register("Edge", edge, clip);
    label_register("Below", below, clip);
    label_registry_roll();
    EXPECT_FALSE(label_was_hidden(visible));
    EXPECT_FALSE(label_was_hidden(edge));
    EXPECT_TRUE(label_was_hidden(below));
    EXPECT_FALSE(label_was_hidden(Rect{0, 600, 100, 621}));

    label_scroll_request(below);
    label_register("Visible", visible, clip);
    label_register("Below", below, clip);
    label_register("Below", below, clip); // the request is met once
    EXPECT_EQ(s_scrolled, std::vector<Rect>{below});
    label_scroll_request(visible);
    label_registry_roll(); // an unmet request ends with the frame
    label_register("Visible", visible, clip);
    EXPECT_EQ(s_scrolled, std::vector<Rect>{below});
}

TEST(LabelNormalise, StripsWhiteSpaceAndIconGlyphsAtTheEnds) {
    struct Case {
        const char* text;
        const char* normalised;
    } cases[] = {
        {"\ue0f2  Save", "save"},
        {" Save \uf8ff", "save"},
        {"\u2003\ue000\u00a0Save all\n", "save all"},
        {"Save \ue000 all", "save \ue000 all"},
        {"\ue000", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(label_normalise(c.text), c.normalised);
    }
}
