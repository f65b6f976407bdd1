// The font families on an ImGui context and text measuring inside and outside frames.
#include "runtime/window/fonts.h"

#include "runtime/window/icons.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "tests/support/window/headless.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

using testing::HeadlessWindow;

class FontsApp : public testing::BodyApp {
public:
    using BodyApp::BodyApp;
    void prepare_frame(ImGuiContext& ctx) override { fonts_setup(ctx); }
};

// Runs `body` inside one frame of a headless window that has the runtime's fonts.
void in_frame(const std::function<void()>& body) {
    HeadlessWindow window;
    FontsApp app([&] { ui_frame([&] { body(); }); });
    window.frame(app);
}

std::string hex(char32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(cp));
    return buffer;
}

// Runs under ctest twice: as is, and with TARQ_TOUCH=1 (ThemeStyle.InTouchMode).
TEST(TextWidth, EmptyTextIsZeroInsideAndOutsideFrames) {
    EXPECT_EQ(text_width(""), 0.0);
    double inside = -1;
    in_frame([&] { inside = text_width(""); });
    EXPECT_EQ(inside, 0.0);
}

TEST(TextWidth, OutsideAFrameItMeasuresAsTheWindowDoes) {
    const char* const texts[] = {"Hello, world", "W", "\xF0\x9F\x98\x80 emoji", "line\nbreak"};
    std::vector<double> outside;
    for (const char* text : texts)
        outside.push_back(text_width(text));
    std::vector<double> inside;
    in_frame([&] {
        for (const char* text : texts)
            inside.push_back(text_width(text));
    });
    EXPECT_EQ(inside, outside);
    for (double width : outside)
        EXPECT_GT(width, 0.0);
    // One line, unwrapped, in points: widths add up.
    EXPECT_NEAR(text_width("Hello, world"), text_width("Hello,") + text_width(" world"), 0.01);
}

TEST(TextWidth, EveryIconIsOneEmOfTheIconFont) {
    // Phosphor's glyphs are all one em wide; a text font's glyph at the same code point would not be.
    for (const auto& entry : icon_table()) {
        SCOPED_TRACE(entry.name);
        Text glyph = icon(entry.name);
        EXPECT_NEAR(text_width(glyph), 13.0, 0.1);
        EXPECT_NEAR(text_width("A" + glyph), text_width("A") + text_width(glyph), 0.01);
    }
    // Points, not pixels, whatever the zoom.
    EXPECT_NEAR(text_width(icon("home")), 13.0, 0.1);
}

TEST(TextWidth, EmojiSequencesAddNoWidthOfTheirOwn) {
    const double heart = text_width("\xE2\x9D\xA4"); // U+2764
    EXPECT_GT(heart, 0.0);
    // With the emoji variation selector, and a man with a joiner and a laptop: the marks are zero-width.
    EXPECT_EQ(text_width("\xE2\x9D\xA4\xEF\xB8\x8F"), heart);
    EXPECT_EQ(text_width("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB"),
              text_width("\xF0\x9F\x91\xA8\xF0\x9F\x92\xBB"));
}

TEST(TextWidth, TheOffscreenContextIsMadeOnceAndNeverMadeCurrent) {
    ImGuiContext* current = ImGui::GetCurrentContext();
    ImGuiContext& first = offscreen_context();
    EXPECT_EQ(ImGui::GetCurrentContext(), current);
    EXPECT_EQ(&offscreen_context(), &first);
    EXPECT_TRUE(first.IO.Fonts->IsBuilt());
    EXPECT_EQ(first.FrameCount, 0);
}

TEST(Fonts, EveryStyleCarriesTheWholeFallbackChain) {
    std::vector<char32_t> needed = {'A', 'g', 0x00E9, 0x2318, 0x23F5, 0x2500, 0x2605, 0x2714, 0x1F4CB, 0x1F600, 0x2764,
                                    kUnknownIcon};
    for (const auto& entry : icon_table())
        needed.push_back(entry.code);
    const struct {
        TextStyle style;
        const char* name;
        float size;
    } styles[] = {{TextStyle::Small, "small", 12},
                  {TextStyle::Body, "body", 14},
                  {TextStyle::Button, "button", 14},
                  {TextStyle::Heading, "heading", 19},
                  {TextStyle::Monospace, "monospace", 13.5f}};
    in_frame([&] {
        for (const auto& row : styles) {
            SCOPED_TRACE(row.name);
            ImFont* font = text_style_font(row.style);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(text_style_size(row.style), row.size);
            EXPECT_FLOAT_EQ(font->FontSize * font->Scale, row.size);
            for (char32_t cp : needed)
                EXPECT_NE(font->FindGlyphNoFallback(ImWchar(cp)), nullptr) << hex(cp);
        }
        // Body text is what ImGui draws with unless told otherwise.
        EXPECT_EQ(ImGui::GetFont(), text_style_font(TextStyle::Body));
        EXPECT_NE(text_style_font(TextStyle::Monospace), text_style_font(TextStyle::Body));
    });
}

TEST(Fonts, SetupAgainKeepsTheFontsTheContextHas) {
    HeadlessWindow window;
    FontsApp app([] {});
    window.frame(app);
    ImFontAtlas& atlas = *window.context().IO.Fonts;
    std::vector<ImFont*> before(atlas.Fonts.begin(), atlas.Fonts.end());
    fonts_setup(window.context());
    window.frame(app);
    EXPECT_EQ(std::vector<ImFont*>(atlas.Fonts.begin(), atlas.Fonts.end()), before);
    EXPECT_TRUE(atlas.IsBuilt());
}

} // namespace
} // namespace tarq
