// The font families on an ImGui context and text measuring inside and outside frames.
#include "runtime/window/fonts.h"

#include "runtime/utf8.h"
#include "runtime/window/icons.h"
#include "runtime/window/theme.h"
#include "runtime/window/terminal/terminal_session.h"
#include "runtime/window/terminal/terminal_widget.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"
#include "tests/support/support.h"
#include "tests/support/window/headless.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

namespace tarq {
namespace {

using testing::HeadlessWindow;

class FontsApp : public testing::BodyApp {
public:
    using BodyApp::BodyApp;
    void prepare_frame(ImGuiContext& ctx) override {
        fonts_setup(ctx);
        fonts_update(ctx);
    }
};

// A headless window with the runtime's fonts, growing them between frames as the frame host does; each
// frame runs its own body inside the frame context.
class FontsWindow {
public:
    void frame(std::function<void()> body) {
        m_body = std::move(body);
        m_window.frame(m_app);
    }
    HeadlessWindow& window() { return m_window; }
    ImGuiContext& context() { return m_window.context(); }

private:
    HeadlessWindow m_window;
    std::function<void()> m_body;
    FontsApp m_app{[this] { ui_frame([this] { m_body(); }); }};
};

// Runs `body` inside one frame of a headless window that has the runtime's fonts.
void in_frame(const std::function<void()>& body) {
    FontsWindow window;
    window.frame(body);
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
    std::string text;
    for (char32_t cp : needed)
        utf8_append(text, cp);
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
    // Asked for in one frame, there in the next.
    FontsWindow window;
    window.frame([&] { fonts_note_text(text); });
    window.frame([&] {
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


// Code points outside the start set, each where ImGui would draw its stand-in until the atlas has it.
struct NewText {
    const char* name;
    const char* text;
    char32_t sample;
};
constexpr NewText kNewTexts[] = {
    {"emoji", "\xF0\x9F\x98\x80 done", 0x1F600},
    {"box drawing", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90", 0x250C},
    {"greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", 0x039A},
};

TEST(FontsOnDemand, AGlyphFirstMetInAFrameIsThereInTheNextWhichIsAskedForAtOnce) {
    FontsWindow window;
    window.frame([] { label("warm-up"); });
    const int rebuilds = fonts_rebuild_count();
    int first = 0;
    window.frame([&] {
        first = ImGui::GetFrameCount();
        ImFont* body = text_style_font(TextStyle::Body);
        const int glyphs = body->Glyphs.Size;
        for (const NewText& row : kNewTexts) {
            EXPECT_EQ(body->FindGlyphNoFallback(ImWchar(row.sample)), nullptr) << row.name;
            label(row.text);
        }
        // Never in the middle of a frame: ImGui holds the atlas's glyphs until the frame is done.
        EXPECT_EQ(body->Glyphs.Size, glyphs);
        EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    });
    EXPECT_FALSE(fonts_frame_whole(first));
    EXPECT_TRUE(window.window().schedule().due(shell_clock())) << "no frame asked for at once";

    window.frame([&] {
        for (const NewText& row : kNewTexts) {
            // Baked at the size that met it alone: a rebuild rasterises every size it holds.
            EXPECT_NE(text_style_font(TextStyle::Body)->FindGlyphNoFallback(ImWchar(row.sample)), nullptr) << row.name;
            for (TextStyle style : {TextStyle::Heading, TextStyle::Monospace})
                EXPECT_EQ(text_style_font(style)->FindGlyphNoFallback(ImWchar(row.sample)), nullptr) << row.name;
            label(row.text);
        }
    });
    EXPECT_TRUE(fonts_frame_whole(first + 1));
    // All three in one frame cost one rebuild; drawing them again costs none.
    EXPECT_EQ(fonts_rebuild_count(), rebuilds + 1);
    window.frame([&] {
        for (const NewText& row : kNewTexts)
            label(row.text);
    });
    EXPECT_EQ(fonts_rebuild_count(), rebuilds + 1);
    EXPECT_FALSE(window.window().schedule().due(shell_clock()));

    // Met in the monospace family later, they are baked there too, in the next frame.
    TextLook mono;
    mono.font = LabelFont::Monospace;
    window.frame([&] {
        for (const NewText& row : kNewTexts)
            label_styled(row.text, mono);
    });
    window.frame([&] {
        for (const NewText& row : kNewTexts) {
            EXPECT_NE(text_style_font(TextStyle::Monospace)->FindGlyphNoFallback(ImWchar(row.sample)), nullptr)
                << row.name;
            label_styled(row.text, mono);
        }
    });
    EXPECT_EQ(fonts_rebuild_count(), rebuilds + 2);
}

TEST(FontsOnDemand, ACodePointNoFontHasIsAskedForOnceAndThenDrawsTheStandIn) {
    const char* cjk = "\xE4\xB8\x80"; // U+4E00: none of the fonts has it
    FontsWindow window;
    window.frame([] {});
    window.frame([&] { label(cjk); });
    EXPECT_FALSE(fonts_frame_whole(ImGui::GetFrameCount()));
    for (int i = 0; i < 3; ++i) {
        window.frame([&] { label(cjk); });
        EXPECT_TRUE(fonts_frame_whole(ImGui::GetFrameCount()));
    }
    EXPECT_EQ(fonts_rebuild_count(), 1);
    EXPECT_FALSE(window.window().schedule().due(shell_clock()));
}

TEST(TextWidth, TextOutsideTheStartSetMeasuresTheSameInItsFirstFrameTheNextAndOutside) {
    std::vector<std::string> texts;
    for (const NewText& row : kNewTexts)
        texts.push_back(row.text);
    texts.push_back(std::string("Mixed ") + kNewTexts[2].text + " " + icon("home") + " \xE2\x9D\xA4\xEF\xB8\x8F");
    std::vector<double> outside;
    for (const auto& text : texts)
        outside.push_back(text_width(text));

    FontsWindow window;
    std::vector<double> first, next;
    window.frame([&] {
        for (const auto& text : texts)
            first.push_back(text_width(text));
    });
    window.frame([&] {
        for (const auto& text : texts)
            next.push_back(text_width(text));
    });
    EXPECT_EQ(first, outside);
    EXPECT_EQ(next, outside);
    // The stand-in would give every one of these the same width per character.
    EXPECT_NE(text_width(kNewTexts[0].text), text_width("\xEF\xBF\xBD done"));
}

TEST(FontsOnDemand, SizesAboveTheHeadingsAreBakedAtTheirOwnSizeFromTheNextFrame) {
    FontsWindow window;
    ImFont* heading = nullptr;
    window.frame([&] {
        heading = text_style_font(TextStyle::Heading);
        // The heading widget's 22 points from the start; the others take the nearest size baked.
        ImFont* heading_widget = proportional_font(22);
        EXPECT_FLOAT_EQ(heading_widget->FontSize * heading_widget->Scale, 22);
        EXPECT_TRUE(fonts_frame_whole(ImGui::GetFrameCount()));
        for (float size : {26.0f, 500.0f, 20.5f})
            EXPECT_EQ(proportional_font(size), heading_widget) << size;
        EXPECT_EQ(proportional_font(19.5f), heading);
        // Within a rounding of the heading's own size: the heading's font, asking for nothing.
        EXPECT_EQ(proportional_font(19.2f), heading);
        // Up to the heading's size, the next larger style as before.
        EXPECT_EQ(proportional_font(11), text_style_font(TextStyle::Small));
        EXPECT_EQ(proportional_font(16), heading);
    });
    EXPECT_FALSE(fonts_frame_whole(ImGui::GetFrameCount()));
    window.frame([&] {
        const struct {
            float asked, baked;
        } sizes[] = {{22, 22}, {26, 26}, {22.2f, 22}, {500, 48}, {20.5f, 20.5f}, {19.5f, 19.5f}};
        for (const auto& row : sizes) {
            ImFont* font = proportional_font(row.asked);
            ASSERT_NE(font, heading) << row.asked;
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize * font->Scale, row.baked) << row.asked;
            EXPECT_NE(font->FindGlyphNoFallback(ImWchar('A')), nullptr);
        }
        EXPECT_EQ(proportional_font(std::numeric_limits<float>::quiet_NaN()), heading);
        // The five styles' sizes, the heading widget's, and the four asked for.
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 5 + 1 + 4);
    });
}

TEST(FontsOnDemand, OwnSizesStopAtEightAndTheRestTakeTheNearest) {
    FontsWindow window;
    auto ask = [] {
        for (int size = 20; size < 32; ++size)
            proportional_font(float(size));
    };
    window.frame(ask);
    window.frame(ask);
    window.frame([] {
        // 20 to 27 have their own; 31 takes 27, the nearest.
        EXPECT_FLOAT_EQ(proportional_font(27)->FontSize * proportional_font(27)->Scale, 27);
        ImFont* font = proportional_font(31);
        EXPECT_EQ(font, proportional_font(27));
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 5 + 8);
    });
    EXPECT_TRUE(fonts_frame_whole(ImGui::GetFrameCount()));
}

// 5,000 distinct code points over many scripts, 64 to a line.
std::string many_code_points() {
    const std::pair<char32_t, char32_t> ranges[] = {{0x4E00, 0x5AFF}, {0x0100, 0x024F}, {0x0370, 0x03FF},
                                                    {0x0400, 0x04FF}, {0x2190, 0x22FF}, {0x2500, 0x25FF},
                                                    {0x2600, 0x27BF}};
    std::string text;
    int count = 0;
    for (auto [from, to] : ranges)
        for (char32_t cp = from; cp <= to && count < 5000; ++cp) {
            utf8_append(text, cp);
            if (++count % 64 == 0)
                text += "\r\n";
        }
    return text + "\r\nend-of-burst\r\n";
}

TEST(FontsOnDemand, ATerminalPrintingFiveThousandNewCodePointsCostsAFewRebuilds) {
    testing::TempDir dir;
    const auto file = dir.path() / "burst.txt";
    testing::write_file(file, many_code_points());
    const std::string id = "fonts-burst";
    FontsWindow window;
    auto body = [&] { terminal(id, "sh", {"-c", "cat \"$0\"; read x", file.string()}, ""); };
    window.frame(body);
    const int rebuilds = fonts_rebuild_count();

    bool shown = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        window.frame(body);
        TerminalMap& map = terminal_map();
        std::lock_guard lock(map.mutex);
        auto found = map.sessions.find(std::string_view(id));
        ASSERT_NE(found, map.sessions.end());
        std::lock_guard screen_lock(found->second->screen->mutex);
        const TerminalScreen& screen = found->second->screen->screen;
        for (std::uint16_t row = 0; row < screen.rows() && !shown; ++row)
            shown = screen.visible_row_text(row).find("end-of-burst") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(shown);
    window.frame(body);
    window.frame(body);
    const int grown = fonts_rebuild_count() - rebuilds;
    EXPECT_GE(grown, 1);
    EXPECT_LE(grown, 10);
    EXPECT_TRUE(fonts_frame_whole(ImGui::GetFrameCount()));
    // What the screen shows at the end of the burst has its glyphs: box drawing and the card suits.
    ImFont* mono = text_style_font(TextStyle::Monospace);
    EXPECT_NE(mono->FindGlyphNoFallback(ImWchar(0x2500)), nullptr);
    EXPECT_NE(mono->FindGlyphNoFallback(ImWchar(0x2660)), nullptr);
    terminal_close(id);
}

} // namespace
} // namespace tarq
