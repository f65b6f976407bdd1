// The built-in font families on an ImGui context, and measuring text with them inside and outside
// frames. Sections: families · setup · measuring
#include "runtime/window/fonts.h"

#include "runtime/window/font_files.h"
#include "runtime/window/icons.h"
#include "runtime/window/shell.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace tarq {

// ---- families ----

namespace {

// The sizes baked into the atlas, in atlas order: text_width's 13 points first (the offscreen context
// bakes only that one), then each text style's.
struct Baked {
    float size;
    FontKey text_font;
};
constexpr Baked kBaked[] = {
    {13.0f, FontKey::Inter},  // measuring
    {12.0f, FontKey::Inter},  // small
    {14.0f, FontKey::Inter},  // body and button
    {19.0f, FontKey::Inter},  // heading
    {13.5f, FontKey::Jbm},    // monospace
};
enum BakedIndex : int { kMeasureFont, kSmallFont, kBodyFont, kHeadingFont, kMonoFont };

// The text fonts up to the end of the first plane's symbols, but never the private-use area: Debian's
// Inter has glyphs of its own there, which would hide the icons that come after it in the family.
constexpr ImWchar kTextRanges[] = {0x0020, 0x2FFF, 0xFB00, 0xFB06, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kSymbolRanges[] = {0x20A0, 0x2716, 0x1F4CB, 0x1F4CB, 0};
// The emoji font's zero-width variation selectors and tags too: without them ImGui would draw its
// fallback glyph after every "\u2764\uFE0F".
constexpr ImWchar kEmojiRanges[] = {0x0020, 0x33FF, 0xFE00, 0xFE0F, 0x1F000, 0x1FAFF, 0xE0020, 0xE007F, 0};

// Glyphs drawn by their code point rather than by a name of the table: the callout's light bulb, the
// library rows' users-three, the tab strip's filled dot and the chat's "Use in editor" arrow.
constexpr char32_t kUnnamedIcons[] = {0xE2DC, 0xE68E, 0xE18A, 0xE5DC};

// Only the icons `icon` can name are baked: the other 1,400 Phosphor glyphs would only fill the atlas.
const ImWchar* icon_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> out;
        for (const auto& entry : icon_table())
            out.insert(out.end(), {ImWchar(entry.code), ImWchar(entry.code)});
        for (char32_t code : kUnnamedIcons)
            out.insert(out.end(), {ImWchar(code), ImWchar(code)});
        out.insert(out.end(), {ImWchar(kUnknownIcon), ImWchar(kUnknownIcon), 0});
        return out;
    }();
    return ranges.data();
}

// ImGui's FreeType builder rasterises whole pixel sizes only. A size with a half (13.5) is baked at
// twice the size with half the density, so the glyphs are still rasterised at 13.5 pixels per point,
// and the font is scaled by a half where it is drawn.
float baked_scale(float size) { return size == float(int(size)) ? 1.0f : 0.5f; }

void add_font(ImFontAtlas& atlas, FontKey key, float size, float density, const ImWchar* ranges, bool merge) {
    FontFile file = font_file(key);
    const float scale = baked_scale(size);
    ImFontConfig config;
    // ImGui copies font data it is not given to own, once per size; given it, it takes the pointer as
    // it is. The bytes are static, so the atlas is told below that it does not own them after all.
    config.FontDataOwnedByAtlas = true;
    config.MergeMode = merge;
    config.RasterizerDensity = density * scale;
    // Emoji outlines gain nothing from hinting, and hinting them is most of the atlas's build time.
    if (key == FontKey::Emoji)
        config.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_NoHinting;
    ImFormatString(config.Name, IM_ARRAYSIZE(config.Name), "%.*s %.1f", int(file.key.size()), file.key.data(),
                   size);
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.bytes.data()), int(file.bytes.size()),
                                              size / scale, &config, ranges);
    if (!merge)
        font->Scale = scale;
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

// A family is its text font with the icons, symbols and emoji merged in behind it; ImGui keeps the
// first font's glyph where two have one, which is the fallback order.
void add_family(ImFontAtlas& atlas, const Baked& baked, float density) {
    add_font(atlas, baked.text_font, baked.size, density, kTextRanges, false);
    add_font(atlas, FontKey::Phosphor, baked.size, density, icon_ranges(), true);
    add_font(atlas, FontKey::Tsym, baked.size, density, kSymbolRanges, true);
    add_font(atlas, FontKey::Emoji, baked.size, density, kEmojiRanges, true);
}

// How many of the baked sizes the atlas holds: all of them, only the measuring one, or 0 when its
// fonts are not ours.
int our_fonts(const ImFontAtlas& atlas) {
    if (atlas.ConfigData.empty() || atlas.ConfigData[0].FontData != font_file(FontKey::Inter).bytes.data())
        return 0;
    return atlas.Fonts.Size;
}

enum class Families { All, MeasuringOnly };

void install_fonts(ImGuiContext& ctx, Families families) {
    ImFontAtlas& atlas = *ctx.IO.Fonts;
    if (our_fonts(atlas) != 0)
        return;
    // Glyphs are rasterised for the pixels they will cover, so zoomed text and text on a screen with
    // more pixels than points stay sharp.
    const float density = (touch_mode() ? kTouchZoom : 1.0f) * std::max(1.0f, ctx.IO.DisplayFramebufferScale.x);
    atlas.Clear();
    for (const Baked& baked : kBaked) {
        add_family(atlas, baked, density);
        if (families == Families::MeasuringOnly)
            break;
    }
    ctx.IO.FontDefault = atlas.Fonts[families == Families::All ? kBodyFont : kMeasureFont];
}

// The context's font for that baked size, or null while it has not got it built.
ImFont* baked_font(const ImGuiContext& ctx, BakedIndex index) {
    const ImFontAtlas* atlas = ctx.IO.Fonts;
    if (!atlas || our_fonts(*atlas) <= index || !atlas->IsBuilt())
        return nullptr;
    return atlas->Fonts[index];
}

} // namespace

// ---- setup ----

float text_style_size(TextStyle style) {
    switch (style) {
    case TextStyle::Small:
        return 12.0f;
    case TextStyle::Body:
    case TextStyle::Button:
        return 14.0f;
    case TextStyle::Heading:
        return 19.0f;
    case TextStyle::Monospace:
        return 13.5f;
    }
    return 14.0f;
}

void fonts_setup(ImGuiContext& ctx) {
    install_fonts(ctx, Families::All);
    if (touch_mode() && window_zoom() != kTouchZoom) {
        set_window_zoom(kTouchZoom);
        shell_wake();
    }
    theme_apply(ctx);
}

ImFont* text_style_font(TextStyle style) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx)
        return nullptr;
    BakedIndex index = kBodyFont;
    switch (style) {
    case TextStyle::Small:
        index = kSmallFont;
        break;
    case TextStyle::Body:
    case TextStyle::Button:
        index = kBodyFont;
        break;
    case TextStyle::Heading:
        index = kHeadingFont;
        break;
    case TextStyle::Monospace:
        index = kMonoFont;
        break;
    }
    if (ImFont* font = baked_font(*ctx, index))
        return font;
    return ImGui::GetFont();
}

// ---- measuring ----

namespace {

double width_in(ImFont& font, std::string_view text) {
    const char* begin = text.data();
    return font.CalcTextSizeA(font.FontSize * font.Scale, FLT_MAX, 0.0f, begin, begin + text.size()).x;
}

// The calling thread's window-less context; destroyed when the thread ends.
struct OffscreenCell {
    ImGuiContext* ctx = nullptr;
    ~OffscreenCell() {
        if (ctx)
            ImGui::DestroyContext(ctx);
    }
};
thread_local OffscreenCell s_offscreen;

} // namespace

ImGuiContext& offscreen_context() {
    if (!s_offscreen.ctx) {
        // CreateContext makes the new context current when none is; the window must not find it so.
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGuiContext* ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(previous);
        ctx->IO.IniFilename = nullptr;
        ctx->IO.LogFilename = nullptr;
        // Only text_width uses it: the measuring size is all it bakes, a fifth of the window's fonts.
        install_fonts(*ctx, Families::MeasuringOnly);
        theme_apply(*ctx);
        // ImGui lays text out only with a built atlas; building it is what a first frame would do.
        ctx->IO.Fonts->Build();
        s_offscreen.ctx = ctx;
    }
    return *s_offscreen.ctx;
}

double text_width(std::string_view text) {
    // The window's context only on the thread drawing it: ImGui contexts are not shared between threads.
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (ui_in_frame() && ctx && ctx->WithinFrameScope) {
        if (ImFont* font = baked_font(*ctx, kMeasureFont)) {
            double width = width_in(*font, text);
            if (text.empty() || width > 0)
                return width;
        }
    }
    if (text.empty())
        return 0.0;
    return width_in(*baked_font(offscreen_context(), kMeasureFont), text);
}

} // namespace tarq
