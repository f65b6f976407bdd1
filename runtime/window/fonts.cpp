// The built-in font families on an ImGui context, baking glyphs and sizes on demand, and measuring
// text with them inside and outside frames. Sections: families · on demand · setup · measuring
#include "runtime/window/fonts.h"

#include "runtime/utf8.h"
#include "runtime/window/font_files.h"
#include "runtime/window/fonts_cache.h"
#include "runtime/window/icons.h"
#include "runtime/window/shell.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarq {

// ---- families ----

namespace {

// The sizes baked into the atlas from the start, in atlas order: text_width's 13 points first (the
// offscreen context bakes only that one), then each text style's. Larger sizes follow on demand.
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

// What each font may give, of the code points asked for. The text fonts stop at the end of the first
// plane's symbols and never take the private-use area: Debian's Inter has glyphs of its own there,
// which would hide the icons that come after it in the family.
constexpr ImWchar kTextRanges[] = {0x0020, 0x2FFF, 0xFB00, 0xFB06, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kSymbolRanges[] = {0x20A0, 0x2716, 0x1F4CB, 0x1F4CB, 0};
// The emoji font's zero-width variation selectors and tags too: without them ImGui would draw its
// fallback glyph after every "\u2764\uFE0F".
constexpr ImWchar kEmojiRanges[] = {0x0020, 0x33FF, 0xFE00, 0xFE0F, 0x1F000, 0x1FAFF, 0xE0020, 0xE007F, 0};

// Glyphs drawn by their code point rather than by a name of the table: the callout's light bulb, the
// library rows' users-three, the tab strip's filled dot and the chat's "Use in editor" arrow.
constexpr char32_t kUnnamedIcons[] = {0xE2DC, 0xE68E, 0xE18A, 0xE5DC};

// Only the icons `icon` can name are baked, all of them from the start: the other 1,400 Phosphor
// glyphs would only fill the atlas.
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

// Code points are asked for and baked in aligned blocks of 128: a text in a new script brings its
// neighbours along, so a burst of new text costs a rebuild or two, not one a glyph.
constexpr char32_t kBlockSize = 128;
constexpr std::size_t kBlockCount = (IM_UNICODE_CODEPOINT_MAX + 1) / kBlockSize;
using Blocks = std::bitset<kBlockCount>;

// What every screen needs, baked from the start: ASCII and Latin-1, general punctuation, currency
// signs, the arrows, shapes and check marks our texts use, and the replacement character that ImGui
// draws for a glyph no font has.
constexpr char32_t kStartBlocks[] = {0x0000, 0x0080, 0x2000, 0x2080, 0x2180, 0x2580, 0x2700, 0xFF80};

// Sizes above the heading's get their own bake up to this size, and at most this many of them; beyond
// either, the nearest baked size is scaled.
constexpr float kLargestOwnSize = 48.0f;
constexpr std::size_t kMostOwnSizes = 8;
// The heading widget's size is one of them from the start: most screens open with a heading, which
// would otherwise sharpen in their second frame.
constexpr float kHeadingWidgetSize = 22.0f;

struct OwnSize {
    float size;
    ImFont* font;
};

enum class Families { All, MeasuringOnly };

// The glyph ranges of one family (one font of the atlas and the fonts merged into it).
struct FamilyRanges {
    Blocks baked;    // besides the blocks every family has
    Blocks wanted;   // met since the last update
    std::vector<ImWchar> text, symbol, emoji;
};

// What the runtime keeps beside an atlas of its fonts, reached through the atlas's UserData and freed
// with its context.
struct AtlasFonts {
    Families families = Families::All;
    float density = 1;
    Blocks baked;                   // in the glyph ranges of every family
    std::vector<FamilyRanges> family; // by the family's font in atlas.Fonts: the blocks of the sizes that met them
    std::vector<float> wanted_sizes;
    std::vector<OwnSize> own_sizes; // in atlas order, after kBaked
    int rebuilds = 0;
    int lacking_frame = -1;         // the last ImGui frame that drew a stand-in
};

// ImGui's FreeType builder rasterises whole pixel sizes only. A size with a half (13.5) is baked at
// twice the size with half the density, so the glyphs are still rasterised at 13.5 pixels per point,
// and the font is scaled by a half where it is drawn.
float baked_scale(float size) { return size == float(int(size)) ? 1.0f : 0.5f; }

void add_font(ImFontAtlas& atlas, FontKey key, float size, float density, bool merge) {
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
    // The ranges are set for every font at once (set_ranges) before the atlas is built.
    static constexpr ImWchar kNone[] = {0};
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.bytes.data()), int(file.bytes.size()),
                                              size / scale, &config, kNone);
    if (!merge)
        font->Scale = scale;
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
}

// A family is its text font with the icons, symbols and emoji merged in behind it; ImGui keeps the
// first font's glyph where two have one, which is the fallback order.
ImFont* add_family(ImFontAtlas& atlas, const Baked& baked, float density) {
    add_font(atlas, baked.text_font, baked.size, density, false);
    ImFont* font = atlas.Fonts.back();
    add_font(atlas, FontKey::Phosphor, baked.size, density, true);
    add_font(atlas, FontKey::Tsym, baked.size, density, true);
    add_font(atlas, FontKey::Emoji, baked.size, density, true);
    return font;
}

// The allowed ranges cut to the baked blocks, merged where they meet, ending in 0.
std::vector<ImWchar> cut_ranges(const ImWchar* allowed, const Blocks& baked) {
    std::vector<ImWchar> out;
    for (; allowed[0]; allowed += 2) {
        for (char32_t block = allowed[0] / kBlockSize; block <= allowed[1] / kBlockSize; ++block) {
            if (!baked.test(block))
                continue;
            const ImWchar first = std::max<ImWchar>(allowed[0], ImWchar(block * kBlockSize));
            const ImWchar last = std::min<ImWchar>(allowed[1], ImWchar(block * kBlockSize + kBlockSize - 1));
            if (!out.empty() && out.back() + 1 == first)
                out.back() = last;
            else
                out.insert(out.end(), {first, last});
        }
    }
    out.push_back(0);
    return out;
}

// Points every font of the atlas at its family's ranges for the blocks baked now.
void set_ranges(ImFontAtlas& atlas, AtlasFonts& fonts) {
    fonts.family.resize(std::size_t(atlas.Fonts.Size));
    for (FamilyRanges& family : fonts.family) {
        const Blocks blocks = fonts.baked | family.baked;
        family.text = cut_ranges(kTextRanges, blocks);
        family.symbol = cut_ranges(kSymbolRanges, blocks);
        family.emoji = cut_ranges(kEmojiRanges, blocks);
    }
    const auto* inter = font_file(FontKey::Inter).bytes.data();
    const auto* jbm = font_file(FontKey::Jbm).bytes.data();
    const auto* tsym = font_file(FontKey::Tsym).bytes.data();
    const auto* emoji = font_file(FontKey::Emoji).bytes.data();
    for (ImFontConfig& config : atlas.ConfigData) {
        std::size_t index = 0;
        while (int(index) + 1 < atlas.Fonts.Size && atlas.Fonts[int(index)] != config.DstFont)
            ++index;
        FamilyRanges& family = fonts.family[index];
        if (config.FontData == inter || config.FontData == jbm)
            config.GlyphRanges = family.text.data();
        else if (config.FontData == tsym)
            config.GlyphRanges = family.symbol.data();
        else if (config.FontData == emoji)
            config.GlyphRanges = family.emoji.data();
        else
            config.GlyphRanges = icon_ranges();
    }
}

// Whether the atlas holds our fonts (they may have been replaced since fonts_setup).
bool our_fonts(const ImFontAtlas& atlas) {
    return !atlas.ConfigData.empty() && atlas.ConfigData[0].FontData == font_file(FontKey::Inter).bytes.data();
}

AtlasFonts* fonts_of(const ImFontAtlas& atlas) {
    return our_fonts(atlas) ? static_cast<AtlasFonts*>(atlas.UserData) : nullptr;
}

// Builds the atlas of the fonts just installed: from the cache file when it holds this very build,
// else with FreeType, keeping the result for the next start. Only this first build is kept: the
// glyphs added later differ from run to run.
void build_installed(ImFontAtlas& atlas, const AtlasFonts& fonts) {
    char name[48];
    ImFormatString(name, sizeof name, "fonts-%s-%.3f", fonts.families == Families::All ? "window" : "measuring",
                   fonts.density);
    const auto path = font_cache_path(name);
    const std::uint64_t key = font_cache_key(atlas);
    if (path && font_cache_load(atlas, *path, key))
        return;
    atlas.Build();
    if (path)
        font_cache_store(atlas, *path, key);
}

void install_fonts(ImGuiContext& ctx, Families families) {
    ImFontAtlas& atlas = *ctx.IO.Fonts;
    if (fonts_of(atlas))
        return;
    auto* fonts = new AtlasFonts;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.UserData = fonts;
    hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) { delete static_cast<AtlasFonts*>(self->UserData); };
    ImGui::AddContextHook(&ctx, &hook);

    fonts->families = families;
    // Glyphs are rasterised for the pixels they will cover, so zoomed text and text on a screen with
    // more pixels than points stay sharp.
    fonts->density = (touch_mode() ? kTouchZoom : 1.0f) * std::max(1.0f, ctx.IO.DisplayFramebufferScale.x);
    for (char32_t start : kStartBlocks)
        fonts->baked.set(start / kBlockSize);
    for (const ImWchar* range = icon_ranges(); range[0]; range += 2)
        fonts->baked.set(range[0] / kBlockSize);
    atlas.Clear();
    atlas.UserData = fonts;
    for (const Baked& baked : kBaked) {
        add_family(atlas, baked, fonts->density);
        if (families == Families::MeasuringOnly)
            break;
    }
    if (families == Families::All)
        fonts->own_sizes.push_back(
            {kHeadingWidgetSize, add_family(atlas, {kHeadingWidgetSize, FontKey::Inter}, fonts->density)});
    set_ranges(atlas, *fonts);
    ctx.IO.FontDefault = atlas.Fonts[families == Families::All ? kBodyFont : kMeasureFont];
    build_installed(atlas, *fonts);
}

// The context's font for that baked size, or null while it has not got it built.
ImFont* baked_font(const ImGuiContext& ctx, BakedIndex index) {
    const ImFontAtlas* atlas = ctx.IO.Fonts;
    if (!atlas || !our_fonts(*atlas) || atlas->Fonts.Size <= index || !atlas->IsBuilt())
        return nullptr;
    return atlas->Fonts[index];
}

} // namespace

// ---- on demand ----

namespace {

// The family of a font of the atlas, or null for a font of another atlas (or none).
FamilyRanges* family_of(const ImFontAtlas& atlas, AtlasFonts& fonts, const ImFont* font) {
    for (int i = 0; i < atlas.Fonts.Size && std::size_t(i) < fonts.family.size(); ++i)
        if (atlas.Fonts[i] == font)
            return &fonts.family[std::size_t(i)];
    return nullptr;
}

// Marks the blocks of the text's code points that the font's family has not baked as wanted by it
// (by every family when the font is not one of the atlas's); true when all are baked.
bool note_blocks(const ImFontAtlas& atlas, AtlasFonts& fonts, std::string_view text, const ImFont* font) {
    FamilyRanges* only = family_of(atlas, fonts, font);
    bool whole = true;
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t block = utf8_next(text, at) / kBlockSize;
        if (fonts.baked.test(block))
            continue;
        if (only) {
            if (!only->baked.test(block)) {
                only->wanted.set(block);
                whole = false;
            }
            continue;
        }
        for (FamilyRanges& family : fonts.family)
            if (!family.baked.test(block)) {
                family.wanted.set(block);
                whole = false;
            }
    }
    return whole;
}

// Eight bytes at a time: every label goes through here every frame.
bool plain_ascii(std::string_view text) {
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) >= 0x80)
            return false;
    return true;
}

// This frame drew a stand-in: the next one, asked for at once, draws what was asked for.
void lacking(const ImGuiContext& ctx, AtlasFonts& fonts) {
    if (fonts.lacking_frame == ctx.FrameCount)
        return;
    fonts.lacking_frame = ctx.FrameCount;
    if (ShellFrame* frame = ShellFrame::current())
        frame->repaint_after(0);
    else
        shell_wake();
}

bool anything_wanted(const AtlasFonts& fonts) {
    return !fonts.wanted_sizes.empty()
           || std::any_of(fonts.family.begin(), fonts.family.end(), [](const FamilyRanges& f) { return f.wanted.any(); });
}

// Takes what was asked for into the atlas's fonts and ranges: each family the blocks that met it;
// the atlas must then be built again.
void grow(ImFontAtlas& atlas, AtlasFonts& fonts) {
    for (FamilyRanges& family : fonts.family) {
        family.baked |= family.wanted;
        family.wanted.reset();
    }
    for (float size : fonts.wanted_sizes)
        fonts.own_sizes.push_back({size, add_family(atlas, {size, FontKey::Inter}, fonts.density)});
    fonts.wanted_sizes.clear();
    set_ranges(atlas, fonts);
    ++fonts.rebuilds;
}

AtlasFonts* current_fonts() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx ? fonts_of(*ctx->IO.Fonts) : nullptr;
}

} // namespace

void fonts_update(ImGuiContext& ctx) {
    ImFontAtlas& atlas = *ctx.IO.Fonts;
    AtlasFonts* fonts = fonts_of(atlas);
    if (!fonts || atlas.Locked || !anything_wanted(*fonts))
        return;
    grow(atlas, *fonts);
    // Not built: the renderer builds it again and makes its texture anew before the frame begins.
    atlas.ClearTexData();
    atlas.TexReady = false;
}

void fonts_note_text(std::string_view text, const ImFont* font) {
    if (plain_ascii(text))
        return;
    AtlasFonts* fonts = current_fonts();
    if (fonts && !note_blocks(*ImGui::GetCurrentContext()->IO.Fonts, *fonts, text, font))
        lacking(*ImGui::GetCurrentContext(), *fonts);
}

ImFont* proportional_font(float size) {
    // Sizes of no style of their own below the heading's come from the next larger style, which
    // scales down more cleanly than a smaller one scales up.
    for (TextStyle style : {TextStyle::Small, TextStyle::Body, TextStyle::Heading})
        if (text_style_size(style) >= size)
            return text_style_font(style);
    ImFont* heading = text_style_font(TextStyle::Heading);
    AtlasFonts* fonts = current_fonts();
    if (!fonts || fonts->families != Families::All || !std::isfinite(size))
        return heading;
    const float own = std::round(std::min(size, kLargestOwnSize) * 2) / 2;
    if (own <= text_style_size(TextStyle::Heading))
        return heading;
    // The nearest size baked, the larger one where two are as near.
    ImFont* nearest = heading;
    float nearest_size = text_style_size(TextStyle::Heading);
    for (const OwnSize& baked : fonts->own_sizes) {
        if (baked.size == own)
            return baked.font;
        const float distance = std::abs(baked.size - own), best = std::abs(nearest_size - own);
        if (distance < best || (distance == best && baked.size > nearest_size)) {
            nearest = baked.font;
            nearest_size = baked.size;
        }
    }
    auto& wanted = fonts->wanted_sizes;
    const bool asked = std::find(wanted.begin(), wanted.end(), own) != wanted.end();
    if (!asked && fonts->own_sizes.size() + wanted.size() >= kMostOwnSizes)
        return nearest;
    if (!asked)
        wanted.push_back(own);
    lacking(*ImGui::GetCurrentContext(), *fonts);
    return nearest;
}

bool fonts_frame_whole(int frame) {
    const AtlasFonts* fonts = current_fonts();
    return !fonts || fonts->lacking_frame != frame;
}

int fonts_rebuild_count() {
    const AtlasFonts* fonts = current_fonts();
    return fonts ? fonts->rebuilds : 0;
}

// ---- setup ----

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

// The offscreen context's fonts with the text's glyphs: it draws no frames, so it grows at once.
ImFont& offscreen_font_for(std::string_view text) {
    ImGuiContext& ctx = offscreen_context();
    ImFontAtlas& atlas = *ctx.IO.Fonts;
    if (AtlasFonts* fonts = fonts_of(atlas); fonts && !note_blocks(atlas, *fonts, text, baked_font(ctx, kMeasureFont))) {
        grow(atlas, *fonts);
        atlas.Build();
        atlas.ClearTexData();
    }
    return *baked_font(ctx, kMeasureFont);
}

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
        // Built by install_fonts, as a first frame would; a context that only measures needs the glyph
        // tables alone, not the pixels.
        ctx->IO.Fonts->ClearTexData();
        s_offscreen.ctx = ctx;
    }
    return *s_offscreen.ctx;
}

double text_width(std::string_view text) {
    // The window's context only on the thread drawing it: ImGui contexts are not shared between threads.
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (ui_in_frame() && ctx && ctx->WithinFrameScope) {
        AtlasFonts* fonts = fonts_of(*ctx->IO.Fonts);
        const bool whole =
            plain_ascii(text) || !fonts || note_blocks(*ctx->IO.Fonts, *fonts, text, baked_font(*ctx, kMeasureFont));
        if (!whole)
            lacking(*ctx, *fonts);
        // A text the window has not all the glyphs of yet is measured as the next frame will draw it.
        ImFont* font = whole ? baked_font(*ctx, kMeasureFont) : nullptr;
        if (font) {
            double width = width_in(*font, text);
            if (text.empty() || width > 0)
                return width;
        }
    }
    if (text.empty())
        return 0.0;
    return width_in(offscreen_font_for(text), text);
}

} // namespace tarq
