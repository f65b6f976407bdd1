// The rich-text layouter in a headless ImGui frame, with ImGui's built-in font: rows, wrapping,
// sections of several sizes, the cache and painting.
#include "runtime/window/richtext.h"

#include "tests/support/window/headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarq {
namespace {

using testing::BodyApp;
using testing::HeadlessWindow;

// Runs `body` inside frames of a headless window, one call per frame.
class RichTextTest : public ::testing::Test {
protected:
    void in_frame(const std::function<void()>& body) {
        BodyApp app(body);
        m_window.frame(app);
    }
    void TearDown() override { richtext_cache_clear(); }

    // The advance of one character of the font at its own size (the built-in font is monospaced).
    static float cell() {
        ImFont* font = richtext_font(FontFamily::Proportional, 13);
        return font->GetCharAdvance('a');
    }
    static float own_size() { return richtext_font(FontFamily::Proportional, 13)->FontSize; }

    HeadlessWindow m_window;
};

// The text of each row, as its runs cover it.
std::vector<std::string> row_texts(const RichLayout& layout) {
    std::vector<std::string> rows;
    for (const RichRow& row : layout.rows) {
        std::string text;
        for (std::uint32_t r = row.first_run; r < row.first_run + row.run_count; ++r)
            text += layout.source.text.substr(layout.runs[r].begin, layout.runs[r].end - layout.runs[r].begin);
        rows.push_back(text);
    }
    return rows;
}

TEST_F(RichTextTest, WrapsAtBlanksAndBreaksWordsLongerThanARow) {
    in_frame([&] {
        const float c = cell();
        struct Case {
            const char* text;
            float wrap_cells; // 0: no wrapping
            std::vector<std::string> rows;
        } cases[] = {
            {"hello world", 8, {"hello", "world"}},
            {"hello world", 11, {"hello world"}},
            {"aa bb cc", 5, {"aa bb", "cc"}},        // exactly full: still fits
            {"abcdefghij", 4, {"abcd", "efgh", "ij"}}, // no blank: break inside the word
            {"word   next", 6, {"word", "next"}},    // the blanks at the break are swallowed
            {"one\n\ntwo", 0, {"one", "", "two"}},
            {"one two three", 0, {"one two three"}},
            {"tail\n", 0, {"tail", ""}},
            {"", 0, {""}},
            {"a\r\nb", 0, {"a\r", "b"}},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.text) + " in " + std::to_string(k.wrap_cells));
            RichText job;
            job.append(k.text, {.size = own_size()});
            job.wrap_width = k.wrap_cells * c;
            auto layout = richtext_layout(job);
            EXPECT_EQ(row_texts(*layout), k.rows);
            float widest = 0;
            for (const std::string& row : k.rows)
                widest = std::max(widest, static_cast<float>(row.size() - std::count(row.begin(), row.end(), '\r')));
            EXPECT_FLOAT_EQ(layout->size.x, widest * c);
            const float rows_high = job.sections.empty() ? 0 : k.rows.size() * own_size(); // "" has no section
            EXPECT_FLOAT_EQ(layout->size.y, rows_high);
        }
    });
}

TEST_F(RichTextTest, SectionsOfSeveralSizesShareRowsAndBaselines) {
    in_frame([&] {
        const float c = cell();
        const float small = own_size();
        const float large = 2 * own_size();
        RichText job;
        job.append("ab ", {.size = small, .colour = IM_COL32(255, 0, 0, 255)});
        job.append("CD ef", {.size = large, .colour = IM_COL32(0, 0, 255, 255)});
        job.wrap_width = 7 * c; // "ab " (3 small cells) + "CD" (4) fits; " ef" does not
        auto layout = richtext_layout(job);
        ASSERT_EQ(row_texts(*layout), (std::vector<std::string>{"ab CD", "ef"}));
        const RichRow& first = layout->rows[0];
        ASSERT_EQ(first.run_count, 2u);
        const RichRun& red = layout->runs[first.first_run];
        const RichRun& blue = layout->runs[first.first_run + 1];
        EXPECT_EQ(red.section, 0u);
        EXPECT_EQ(blue.section, 1u);
        EXPECT_FLOAT_EQ(blue.x, 3 * c);
        EXPECT_FLOAT_EQ(first.width, 3 * c + 4 * c);
        EXPECT_FLOAT_EQ(first.height, large);
        // The small text sits lower so that both stand on one baseline.
        ImFont* font = richtext_font(FontFamily::Proportional, small);
        EXPECT_FLOAT_EQ(red.y - blue.y, font->Ascent * 2 - font->Ascent);
        EXPECT_FLOAT_EQ(layout->rows[1].top, large);
        EXPECT_FLOAT_EQ(layout->size.y, 2 * large);
    });
}

TEST_F(RichTextTest, LetterSpacingWidensEveryCharacter) {
    in_frame([&] {
        RichText job;
        job.append("abc", {.size = own_size(), .letter_spacing = 0.6f});
        EXPECT_FLOAT_EQ(richtext_layout(job)->size.x, 3 * cell() + 3 * 0.6f);
    });
}

TEST_F(RichTextTest, CutsSectionsThatReachPastTheTextOrOverlap) {
    in_frame([&] {
        RichText job;
        job.text = "abcdef";
        job.sections = {{0, 4, {.size = own_size()}}, {2, 100, {.size = own_size()}}, {50, 60, {.size = -3}}};
        auto layout = richtext_layout(job);
        EXPECT_EQ(row_texts(*layout), (std::vector<std::string>{"abcdef"}));
        ASSERT_EQ(layout->sections.size(), 3u);
        EXPECT_EQ(layout->sections[1].begin, 4u);
        EXPECT_EQ(layout->sections[1].end, 6u);
        EXPECT_EQ(layout->sections[2].begin, 6u);
        EXPECT_EQ(layout->sections[2].end, 6u);
        EXPECT_FLOAT_EQ(layout->size.x, 6 * cell());

        RichText split_character; // a section boundary inside "é" shows two replacement characters
        split_character.text = "\xC3\xA9";
        split_character.sections = {{0, 1, {.size = own_size()}}, {1, 2, {.size = own_size()}}};
        EXPECT_EQ(richtext_layout(split_character)->runs.size(), 2u);
    });
}

TEST_F(RichTextTest, TheSameJobIsLaidOutOnce) {
    RichText job;
    job.append("cached", {.size = 13});
    std::shared_ptr<const RichLayout> first, again, recoloured;
    in_frame([&] { first = richtext_layout(job); });
    in_frame([&] {
        again = richtext_layout(job);
        RichText other = job;
        other.sections[0].format.colour = IM_COL32(1, 2, 3, 255);
        recoloured = richtext_layout(other);
    });
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(), recoloured.get());
    EXPECT_EQ(richtext_cache_size(), 2u);
}

TEST_F(RichTextTest, KeepsWhatFramesUseAndDropsTheRest) {
    auto job_number = [](int n) {
        RichText job;
        job.append("row " + std::to_string(n), {.size = 13});
        return job;
    };
    // A working set larger than the sweep threshold, drawn frame after frame, stays whole.
    std::vector<const RichLayout*> seen(700);
    in_frame([&] {
        for (int n = 0; n < 700; ++n)
            seen[n] = richtext_layout(job_number(n)).get();
    });
    in_frame([&] {
        for (int n = 0; n < 700; ++n)
            EXPECT_EQ(richtext_layout(job_number(n)).get(), seen[n]) << n;
        richtext_layout(job_number(1000)); // a new one this frame: no sweep drops the others
    });
    EXPECT_EQ(richtext_cache_size(), 701u);
    // Two frames later only what the last frame used survives a sweep.
    in_frame([&] { richtext_layout(job_number(5)); });
    in_frame([&] { richtext_layout(job_number(2000)); });
    EXPECT_EQ(richtext_cache_size(), 2u);
}

TEST_F(RichTextTest, PaintsBackgroundsBehindGlyphsInTheirColours) {
    in_frame([&] {
        const ImU32 ink = IM_COL32(10, 200, 30, 255);
        const ImU32 back = IM_COL32(90, 10, 10, 255);
        RichText job;
        job.append("ab", {.size = own_size(), .colour = ink, .background = back});
        job.append("  ", {.size = own_size(), .colour = ink}); // blanks: no glyph quads
        job.append("cd", {.size = own_size(), .colour = ink, .letter_spacing = 2});
        auto layout = richtext_layout(job);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const int before = draw->VtxBuffer.Size;
        richtext_paint(*draw, ImVec2(10, 10), *layout);
        int back_vertices = 0, ink_vertices = 0;
        float back_min_x = 1e9f, back_max_x = 0;
        for (int i = before; i < draw->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = draw->VtxBuffer[i];
            if (v.col == back) {
                ++back_vertices;
                back_min_x = std::min(back_min_x, v.pos.x);
                back_max_x = std::max(back_max_x, v.pos.x);
            }
            if (v.col == ink)
                ++ink_vertices;
        }
        EXPECT_EQ(back_vertices, 4);       // one rectangle, under "ab" only
        EXPECT_FLOAT_EQ(back_min_x, 10);
        EXPECT_FLOAT_EQ(back_max_x, 10 + 2 * cell());
        EXPECT_EQ(ink_vertices, 4 * 4);    // a quad per visible glyph: a, b, c, d
    });
}

} // namespace
} // namespace tarq
