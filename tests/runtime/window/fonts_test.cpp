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
        // Left unbuilt, the atlas is built again whole before the frame: every size rasterised anew.
        if (!ctx.IO.Fonts->IsBuilt())
            ++whole_builds;
    }
    int whole_builds = 0;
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
    int whole_builds() const { return m_app.whole_builds; }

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

// The atlas's alpha under the glyph's texture coordinates, row by row.
std::vector<unsigned char> glyph_pixels(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    auto column = [&](float u) { return int(std::lround(u * float(atlas.TexWidth))); };
    auto row = [&](float v) { return int(std::lround(v * float(atlas.TexHeight))); };
    const int x0 = column(glyph.U0), x1 = column(glyph.U1), y0 = row(glyph.V0), y1 = row(glyph.V1);
    std::vector<unsigned char> pixels;
    if (!atlas.TexPixelsAlpha8 || x0 < 0 || y0 < 0 || x1 > atlas.TexWidth || y1 > atlas.TexHeight)
        return pixels;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixels.push_back(atlas.TexPixelsAlpha8[std::size_t(y) * std::size_t(atlas.TexWidth) + std::size_t(x)]);
    return pixels;
}

// Every code point of the ranges, up to `most`, 120 to a line.
std::string code_points_of(std::initializer_list<std::pair<char32_t, char32_t>> ranges, int most) {
    std::string text;
    int count = 0;
    for (auto [from, to] : ranges)
        for (char32_t cp = from; cp <= to && count < most; ++cp) {
            utf8_append(text, cp);
            if (++count % 120 == 0)
                text += '\n';
        }
    return text;
}

TEST(FontsOnDemand, FiveThousandNewCodePointsAreBakedInPlaceOverAFewFramesNeverRebuildingTheAtlas) {
    // Latin extensions, Greek, Cyrillic and the scripts after them, then emoji: in one monospace text.
    const std::string text = code_points_of({{0x0100, 0x0FFF}, {0x1E00, 0x1FFF}, {0x1F300, 0x1F6FF}}, 5000);
    TextLook mono;
    mono.font = LabelFont::Monospace;
    FontsWindow window;
    window.frame([] { label("warm-up"); });
    ImFontAtlas& atlas = *window.context().IO.Fonts;
    const std::vector<ImFont*> fonts(atlas.Fonts.begin(), atlas.Fonts.end());
    std::vector<int> glyphs;
    for (ImFont* font : fonts)
        glyphs.push_back(font->Glyphs.Size);
    ImFont* font = nullptr;
    window.frame([&] {
        font = text_style_font(TextStyle::Monospace);
        label_styled(text, mono);
    });
    ASSERT_FALSE(fonts_frame_whole(ImGui::GetFrameCount()));
    const int start = font->Glyphs.Size;
    const std::vector<unsigned char> a_before = glyph_pixels(atlas, *font->FindGlyph(ImWchar('A')));
    const int height_before = atlas.TexHeight;

    // A frame's share of them between two frames, and stand-ins for the rest until their frame.
    int frames = 0, most_in_a_frame = 0;
    bool whole = false;
    while (!whole && frames < 10) {
        const int before = font->Glyphs.Size;
        window.frame([&] { label_styled(text, mono); });
        ++frames;
        most_in_a_frame = std::max(most_in_a_frame, font->Glyphs.Size - before);
        whole = fonts_frame_whole(ImGui::GetFrameCount());
    }
    EXPECT_TRUE(whole) << "still stand-ins after " << frames << " frames";
    EXPECT_GE(frames, 2) << "all of them in one frame";
    EXPECT_LE(most_in_a_frame, 1024);
    EXPECT_EQ(window.whole_builds(), 0);
    EXPECT_EQ(std::vector<ImFont*>(atlas.Fonts.begin(), atlas.Fonts.end()), fonts);
    EXPECT_GT(font->Glyphs.Size - start, 1000);
    // Only the size that met them.
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i] != font) {
            EXPECT_EQ(fonts[i]->Glyphs.Size, glyphs[i]) << fonts[i]->GetDebugName();
        }
    }

    // Each one where ImGui finds it, its pixels copied where its texture coordinates point; what was
    // baked before keeps its pixels, in an atlas grown taller.
    for (char32_t cp : {0x0100, 0x017D, 0x0259, 0x03A9, 0x0416, 0x04E8, 0x1E9E, 0x1F31F, 0x1F4BB, 0x1F525}) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(cp));
        ASSERT_NE(glyph, nullptr) << hex(cp);
        ASSERT_TRUE(glyph->Visible) << hex(cp);
        const std::vector<unsigned char> pixels = glyph_pixels(atlas, *glyph);
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](unsigned char alpha) { return alpha > 128; }), 0)
            << hex(cp);
    }
    EXPECT_GT(atlas.TexHeight, height_before);
    EXPECT_FALSE(a_before.empty());
    EXPECT_EQ(glyph_pixels(atlas, *font->FindGlyph(ImWchar('A'))), a_before);
    window.frame([&] { label_styled(text, mono); });
    EXPECT_TRUE(fonts_frame_whole(ImGui::GetFrameCount()));
    EXPECT_FALSE(window.window().schedule().due(shell_clock()));
}

// The atlas's fonts built whole by ImGui's FreeType builder, from the same configs.
std::unique_ptr<ImFontAtlas> built_whole(const ImFontAtlas& atlas) {
    auto whole = std::make_unique<ImFontAtlas>();
    whole->Flags = atlas.Flags;
    whole->TexGlyphPadding = atlas.TexGlyphPadding;
    whole->FontBuilderFlags = atlas.FontBuilderFlags;
    for (const ImFontConfig& config : atlas.ConfigData) {
        ImFontConfig copy = config;
        copy.DstFont = nullptr;
        copy.FontDataOwnedByAtlas = false;
        whole->AddFont(&copy);
    }
    EXPECT_TRUE(whole->Build());
    return whole;
}

// A window's first start, no cache file: its atlas, rasterised in parts on several threads, has every
// glyph, metric and pixel one built whole has; only their places in the atlas may differ.
TEST(Fonts, TheStartAtlasHasTheGlyphsAndPixelsOfOneBuiltWhole) {
    testing::TempDir cache;
    testing::ScopedEnv xdg("XDG_CACHE_HOME", cache.path().string());
    FontsWindow window;
    window.frame([] { label("start"); });
    const ImFontAtlas& atlas = *window.context().IO.Fonts;
    ASSERT_GE(atlas.Fonts.Size, 6);
    const std::unique_ptr<ImFontAtlas> whole = built_whole(atlas);
    ASSERT_EQ(whole->Fonts.Size, atlas.Fonts.Size);
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        const ImFont& ours = *atlas.Fonts[i];
        const ImFont& theirs = *whole->Fonts[i];
        SCOPED_TRACE(ours.GetDebugName());
        EXPECT_EQ(ours.FontSize, theirs.FontSize);
        EXPECT_EQ(ours.Ascent, theirs.Ascent);
        EXPECT_EQ(ours.Descent, theirs.Descent);
        EXPECT_EQ(ours.FallbackChar, theirs.FallbackChar);
        EXPECT_EQ(ours.FallbackAdvanceX, theirs.FallbackAdvanceX);
        EXPECT_EQ(ours.EllipsisChar, theirs.EllipsisChar);
        EXPECT_EQ(ours.EllipsisWidth, theirs.EllipsisWidth);
        EXPECT_EQ(std::vector<float>(ours.IndexAdvanceX.begin(), ours.IndexAdvanceX.end()),
                  std::vector<float>(theirs.IndexAdvanceX.begin(), theirs.IndexAdvanceX.end()));
        ASSERT_EQ(ours.Glyphs.Size, theirs.Glyphs.Size);
        int differ = 0;
        for (const ImFontGlyph& glyph : theirs.Glyphs) {
            const ImFontGlyph* found = ours.FindGlyphNoFallback(ImWchar(glyph.Codepoint));
            ASSERT_NE(found, nullptr) << hex(glyph.Codepoint);
            const bool same = found->Visible == glyph.Visible && found->Colored == glyph.Colored
                              && found->AdvanceX == glyph.AdvanceX && found->X0 == glyph.X0 && found->Y0 == glyph.Y0
                              && found->X1 == glyph.X1 && found->Y1 == glyph.Y1
                              && glyph_pixels(atlas, *found) == glyph_pixels(*whole, glyph);
            if (!same && ++differ <= 5)
                ADD_FAILURE() << hex(glyph.Codepoint) << " differs";
        }
        EXPECT_EQ(differ, 0);
    }
}

} // namespace
} // namespace tarq
