// The built-in font families on an ImGui context, baking glyphs and sizes on demand, and measuring
// text with them inside and outside frames. Sections: families · in place · on demand · setup · measuring
#include "runtime/window/fonts.h"

#include "runtime/utf8.h"
#include "runtime/window/font_files.h"
#include "runtime/window/font_threads.h"
#include "runtime/window/fonts_cache.h"
#include "runtime/window/icons.h"
#include "runtime/window/shell.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui.h"
#include "imgui_freetype.h"
#include "imgui_internal.h"
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include "imstb_rectpack.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>
#include <cstdint>
#include <functional>
#include <utility>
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
    Blocks wanted;   // met and not baked yet
    Blocks drawn;    // of those, the ones met since the last update: baked first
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
    AtlasRows changed;              // of the pixels, since the renderer last took them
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

// What the font of the config may give, of the code points asked for; null for the icon font, whose
// glyphs are all baked from the start.
const ImWchar* allowed_ranges(const ImFontConfig& config) {
    const void* data = config.FontData;
    if (data == font_file(FontKey::Inter).bytes.data() || data == font_file(FontKey::Jbm).bytes.data())
        return kTextRanges;
    if (data == font_file(FontKey::Tsym).bytes.data())
        return kSymbolRanges;
    if (data == font_file(FontKey::Emoji).bytes.data())
        return kEmojiRanges;
    return nullptr;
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
    for (ImFontConfig& config : atlas.ConfigData) {
        std::size_t index = 0;
        while (int(index) + 1 < atlas.Fonts.Size && atlas.Fonts[int(index)] != config.DstFont)
            ++index;
        FamilyRanges& family = fonts.family[index];
        const ImWchar* allowed = allowed_ranges(config);
        if (allowed == kTextRanges)
            config.GlyphRanges = family.text.data();
        else if (allowed == kSymbolRanges)
            config.GlyphRanges = family.symbol.data();
        else if (allowed == kEmojiRanges)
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
void build_start(ImFontAtlas& atlas, AtlasFonts& fonts);

void build_installed(ImFontAtlas& atlas, AtlasFonts& fonts) {
    char name[48];
    ImFormatString(name, sizeof name, "fonts-%s-%.3f", fonts.families == Families::All ? "window" : "measuring",
                   fonts.density);
    const std::uint64_t key = font_cache_key(atlas);
    const auto path = font_cache_path(name, key);
    if (path && font_cache_load(atlas, *path, key))
        return;
    build_start(atlas, fonts);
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
    // Chosen here, once: ImGui's Build would set the FreeType builder up again each time, on the thread
    // building, while other threads build with it.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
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

// ---- in place ----

// New glyphs go into the built atlas as they are: a small atlas of the same fonts is built with just
// the new blocks, by ImGui's own FreeType builder so that they look as a full build would make them,
// and its pixels and glyphs are moved under what the atlas holds. Nothing baked before is rasterised
// again, and the renderer uploads the new rows alone.

namespace {

// Which code points each font has in each block, of those it may give (its ranges above): blocks no
// font of a family has glyphs in cost nothing to "bake", and a block's cost is the glyphs it adds.
using BlockGlyphs = std::unordered_map<std::uint32_t, std::bitset<kBlockSize>>;

BlockGlyphs find_glyphs(FontKey key, const ImWchar* allowed) {
    BlockGlyphs glyphs;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return glyphs;
    const FontFile file = font_file(key);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, file.bytes.data(), FT_Long(file.bytes.size()), 0, &face) == 0) {
        FT_UInt index = 0;
        for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
            bool wanted = false;
            for (const ImWchar* range = allowed; range[0] && !wanted; range += 2)
                wanted = code >= range[0] && code <= range[1];
            if (wanted)
                glyphs[std::uint32_t(code / kBlockSize)].set(code % kBlockSize);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyphs;
}

// The glyphs a family with this text font bakes for the block, and about how long FreeType takes to
// rasterise them, in microseconds: hinted TrueType outlines (JetBrains Mono's) and the icons' and emoji's
// many curves cost several times what Inter's and tsym's do, whatever the size.
struct BlockWork {
    std::size_t glyphs = 0, micros = 0;
};

BlockWork family_glyphs(FontKey text_font, std::size_t block) {
    static const BlockGlyphs inter = find_glyphs(FontKey::Inter, kTextRanges);
    static const BlockGlyphs jbm = find_glyphs(FontKey::Jbm, kTextRanges);
    static const BlockGlyphs tsym = find_glyphs(FontKey::Tsym, kSymbolRanges);
    static const BlockGlyphs emoji = find_glyphs(FontKey::Emoji, kEmojiRanges);
    const bool mono = text_font == FontKey::Jbm;
    const std::pair<const BlockGlyphs*, std::size_t> fonts[] = {{mono ? &jbm : &inter, mono ? 15 : 3}, {&tsym, 3}, {&emoji, 20}};
    BlockWork work;
    std::bitset<kBlockSize> all;
    for (auto [font, micros] : fonts)
        if (auto found = font->find(std::uint32_t(block)); found != font->end()) {
            const std::bitset<kBlockSize> added = found->second & ~all;
            work.glyphs += added.count();
            work.micros += added.count() * micros;
            all |= added;
        }
    return work;
}

// The icons: all of them, in every family.
constexpr std::size_t kIconMicros = 14;

// How many glyphs of one size are rasterised between two frames at most (a block that alone has more
// still goes whole). FreeType takes 25 to 40 us a glyph; shared out between up to four threads (below)
// that is under 10 ms, so a burst of new text in a terminal spreads over a few frames while a screen
// of new symbols is whole in the next.
constexpr std::size_t kGlyphsPerFrame = 768;
// A thread's share is at least this many glyphs: fewer would cost more in threads than they save.
constexpr std::size_t kGlyphsPerBaker = 128;

FontKey text_font_of(const ImFont& font) {
    return font.ConfigData && font.ConfigData->FontData == font_file(FontKey::Jbm).bytes.data() ? FontKey::Jbm
                                                                                                 : FontKey::Inter;
}

// The first pixel row below everything the atlas holds.
int used_rows(const ImFontAtlas& atlas) {
    float bottom = 0;
    for (const ImFont* font : atlas.Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            bottom = std::max(bottom, glyph.V1);
    int rows = int(std::ceil(bottom * float(atlas.TexHeight)));
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        if (rect.IsPacked())
            rows = std::max(rows, int(rect.Y) + int(rect.Height));
    return rows + atlas.TexGlyphPadding;
}

// The tallest atlas that glyphs baked in place may make; beyond it a full build packs everything anew.
constexpr int kMostAtlasRows = 8192;

// Makes the atlas's pixels `rows` tall, keeping what they hold; the glyphs' and the atlas's own texture
// coordinates follow. False when that is more than the atlas may have.
bool make_rows(ImFontAtlas& atlas, int rows, AtlasRows& changed) {
    int height = atlas.TexHeight;
    while (height < rows)
        height *= 2;
    if (height == atlas.TexHeight)
        return true;
    if (height > kMostAtlasRows)
        return false;
    const std::size_t old_size = std::size_t(atlas.TexWidth) * std::size_t(atlas.TexHeight);
    auto* pixels = static_cast<unsigned char*>(IM_ALLOC(std::size_t(atlas.TexWidth) * std::size_t(height)));
    std::memcpy(pixels, atlas.TexPixelsAlpha8, old_size);
    std::memset(pixels + old_size, 0, std::size_t(atlas.TexWidth) * std::size_t(height) - old_size);
    IM_FREE(atlas.TexPixelsAlpha8);
    atlas.TexPixelsAlpha8 = pixels;
    // Powers of two both: the scaled coordinates are exact.
    const float scale = float(atlas.TexHeight) / float(height);
    for (ImFont* font : atlas.Fonts) {
        for (ImFontGlyph& glyph : font->Glyphs) {
            glyph.V0 *= scale;
            glyph.V1 *= scale;
        }
    }
    atlas.TexUvWhitePixel.y *= scale;
    for (ImVec4& line : atlas.TexUvLines) {
        line.y *= scale;
        line.w *= scale;
    }
    atlas.TexHeight = height;
    atlas.TexUvScale = ImVec2(1.0f / float(atlas.TexWidth), 1.0f / float(height));
    changed.resized = true;
    return true;
}

// What one font of the atlas gets: for each of its configs, the code points to add (none: {0}). The
// configs are copies: the atlas may be building while the bakers read them.
struct Addition {
    ImFont* font;
    std::vector<std::pair<ImFontConfig, std::vector<ImWchar>>> sources;
};

// What one baker adds to one family: blocks of code points, and the icons (all of them) or not.
struct Share {
    Blocks blocks;
    bool icons = false;
};

// A piece of work for the bakers: a family's block, or its icons, and what rasterising it costs.
struct Work {
    std::size_t family, block;
    bool icons;
    std::size_t cost;
};

// Shares the work out between the bakers, each a similar cost: the dearest first, each to the baker
// that ends soonest with it, counting the fonts a baker loads for a family new to it.
constexpr std::size_t kFamilyMicros = 250;

std::vector<std::vector<Share>> share_out(std::vector<Work> work, std::size_t bakers, std::size_t families) {
    std::stable_sort(work.begin(), work.end(), [](const Work& a, const Work& b) { return a.cost > b.cost; });
    std::vector<std::vector<Share>> shares(bakers, std::vector<Share>(families));
    std::vector<std::size_t> loads(bakers, 0);
    for (const Work& item : work) {
        auto after = [&](std::size_t k) {
            const Share& share = shares[k][item.family];
            return loads[k] + item.cost + (share.blocks.none() && !share.icons ? kFamilyMicros : 0);
        };
        std::size_t best = 0;
        for (std::size_t k = 1; k < bakers; ++k)
            if (after(k) < after(best))
                best = k;
        loads[best] = after(best);
        if (item.icons)
            shares[best][item.family].icons = true;
        else
            shares[best][item.family].blocks.set(item.block);
    }
    return shares;
}

// Each baker's additions to the atlas's fonts; bakers with nothing to add are left out.
std::vector<std::vector<Addition>> pieces_of(const ImFontAtlas& atlas, const std::vector<std::vector<Share>>& shares) {
    std::vector<std::vector<Addition>> pieces;
    for (const std::vector<Share>& share : shares) {
        std::vector<Addition> additions;
        for (std::size_t f = 0; f < share.size() && f < std::size_t(atlas.Fonts.Size); ++f) {
            if (share[f].blocks.none() && !share[f].icons)
                continue;
            Addition addition{atlas.Fonts[int(f)], {}};
            for (const ImFontConfig& config : atlas.ConfigData) {
                if (config.DstFont != addition.font)
                    continue;
                std::vector<ImWchar> ranges{0};
                if (const ImWchar* allowed = allowed_ranges(config))
                    ranges = cut_ranges(allowed, share[f].blocks);
                else if (share[f].icons)
                    for (const ImWchar* range = icon_ranges(); *range; ++range)
                        ranges.insert(ranges.end() - 1, *range);
                addition.sources.emplace_back(config, std::move(ranges));
            }
            additions.push_back(std::move(addition));
        }
        if (!additions.empty())
            pieces.push_back(std::move(additions));
    }
    return pieces;
}

// What a small atlas takes of the atlas it is for, read before the bakers start.
struct SmallLook {
    ImFontAtlasFlags flags;
    const ImFontBuilderIO* builder;
    unsigned int builder_flags;
    int padding, width;
};

SmallLook small_look(const ImFontAtlas& atlas, int width) {
    return {atlas.Flags | ImFontAtlasFlags_NoMouseCursors | ImFontAtlasFlags_NoBakedLines, atlas.FontBuilderIO,
            atlas.FontBuilderFlags, atlas.TexGlyphPadding, width};
}

// Builds an atlas of the additions' fonts with just their new glyphs.
bool build_small(const SmallLook& look, const std::vector<Addition>& additions, ImFontAtlas& small) {
    small.Flags = look.flags;
    small.FontBuilderIO = look.builder;
    small.FontBuilderFlags = look.builder_flags;
    small.TexGlyphPadding = look.padding;
    small.TexDesiredWidth = look.width;
    std::vector<std::vector<ImWchar>> text_ranges;
    text_ranges.reserve(additions.size());
    for (const Addition& addition : additions) {
        bool merge = false;
        for (const auto& [source, ranges] : addition.sources) {
            if (ranges.size() <= 1 && merge)
                continue;
            ImFontConfig config = source;
            config.DstFont = nullptr;
            config.MergeMode = merge;
            config.FontDataOwnedByAtlas = true;
            config.GlyphRanges = ranges.data();
            if (!merge) {
                // The text font always, with a glyph it has: ImGui places merged glyphs by its ascent.
                text_ranges.push_back({' ', ' '});
                text_ranges.back().insert(text_ranges.back().end(), ranges.begin(), ranges.end());
                config.GlyphRanges = text_ranges.back().data();
            }
            small.AddFont(&config);
            small.ConfigData.back().FontDataOwnedByAtlas = false;
            merge = true;
        }
    }
    return small.Build() && small.Fonts.Size == int(additions.size());
}

// At most this many small atlases are built at once between frames, each on a thread of its own.
constexpr std::size_t kMostBakers = 4;

// Builds the pieces' small atlases side by side, `width` wide, the calling thread doing `first` (its
// own work meanwhile, if any) or else building the first; `then` runs on the thread that built one,
// with its index. None unless all were built.
std::vector<std::unique_ptr<ImFontAtlas>> build_pieces(const ImFontAtlas& atlas, int width,
                                                       const std::vector<std::vector<Addition>>& pieces,
                                                       const std::function<void()>& first = {},
                                                       const std::function<void(std::size_t, const ImFontAtlas&)>& then = {}) {
    std::vector<std::unique_ptr<ImFontAtlas>> smalls(pieces.size());
    std::vector<char> built(pieces.size(), 0);
    const SmallLook look = small_look(atlas, width);
    const std::size_t skip = first ? 1 : 0;
    run_side_by_side(pieces.size() + skip, [&](std::size_t i) {
        if (i < skip)
            return first();
        smalls[i - skip] = std::make_unique<ImFontAtlas>();
        built[i - skip] = build_small(look, pieces[i - skip], *smalls[i - skip]);
        if (built[i - skip] && then)
            then(i - skip, *smalls[i - skip]);
    });
    if (std::find(built.begin(), built.end(), 0) != built.end())
        smalls.clear();
    return smalls;
}

// Glyphs added to the atlas's pixels leave the renderer's RGBA copy of them stale.
void drop_rgba_copy(ImFontAtlas& atlas) {
    if (atlas.TexPixelsRGBA32) {
        IM_FREE(atlas.TexPixelsRGBA32);
        atlas.TexPixelsRGBA32 = nullptr;
    }
}

// Moves the small atlases' glyphs into the built atlas below what it holds; their pixels too when it
// has them (a measuring atlas keeps none). False when there are none or they do not fit, the atlas
// unchanged.
bool move_in(ImFontAtlas& atlas, const std::vector<std::vector<Addition>>& pieces,
             const std::vector<std::unique_ptr<ImFontAtlas>>& smalls, AtlasRows& changed) {
    const bool pixels = atlas.TexPixelsAlpha8 != nullptr;
    // A small atlas's glyphs may reach its last row, below which used_rows counts their padding.
    auto rows_of = [&](const ImFontAtlas& small) { return pixels ? std::min(used_rows(small), small.TexHeight) : 0; };
    int top = pixels ? used_rows(atlas) : 0;
    int rows = 0;
    for (const auto& small : smalls)
        rows += rows_of(*small);
    const bool fits = !smalls.empty() && (!pixels || make_rows(atlas, top + rows, changed));
    if (!fits)
        return false;
    if (pixels) {
        drop_rgba_copy(atlas);
        changed.first = changed.end > changed.first ? std::min(changed.first, top) : top;
        changed.end = std::max(changed.end, top + rows);
    }
    for (std::size_t k = 0; k < smalls.size(); ++k) {
        const ImFontAtlas& small = *smalls[k];
        const int small_rows = rows_of(small);
        if (pixels)
            std::memcpy(atlas.TexPixelsAlpha8 + std::size_t(top) * std::size_t(atlas.TexWidth), small.TexPixelsAlpha8,
                        std::size_t(small_rows) * std::size_t(atlas.TexWidth));
        const float from = float(small.TexHeight), to = float(atlas.TexHeight);
        for (std::size_t i = 0; i < pieces[k].size(); ++i) {
            ImFont& font = *pieces[k][i].font;
            // BuildLookupTable adds the tab glyph last again.
            if (!font.Glyphs.empty() && font.Glyphs.back().Codepoint == '\t')
                font.Glyphs.pop_back();
            for (ImFontGlyph glyph : small.Fonts[int(i)]->Glyphs) {
                if (glyph.Codepoint == ' ' || glyph.Codepoint == '\t')
                    continue;
                glyph.V0 = pixels ? (glyph.V0 * from + float(top)) / to : 0;
                glyph.V1 = pixels ? (glyph.V1 * from + float(top)) / to : 0;
                font.Glyphs.push_back(glyph);
            }
            font.DirtyLookupTables = true;
        }
        top += small_rows;
    }
    build_lookup_tables(atlas);
    return true;
}

// A glyph of a small atlas to move into the atlas, and where its pixels are in the small one (whole
// pixels: the sides are powers of two).
struct Moved {
    ImFont* font;
    ImFontGlyph glyph;
    const unsigned char* pixels;
    int x, y, w, h;
};

// The glyphs of the small atlas built for the additions, but the spaces that the atlas has. On the
// baker's thread, once it is built.
std::vector<Moved> glyphs_to_move(const ImFontAtlas& small, const std::vector<Addition>& additions) {
    std::vector<Moved> moved;
    const float width = float(small.TexWidth), height = float(small.TexHeight);
    for (int i = 0; i < small.Fonts.Size; ++i) {
        moved.reserve(moved.size() + std::size_t(small.Fonts[i]->Glyphs.Size));
        for (const ImFontGlyph& glyph : small.Fonts[i]->Glyphs) {
            if (glyph.Codepoint == ' ' || glyph.Codepoint == '\t')
                continue;
            const int x = int(std::lround(glyph.U0 * width)), y = int(std::lround(glyph.V0 * height));
            moved.push_back({additions[std::size_t(i)].font, glyph, small.TexPixelsAlpha8, x, y,
                             int(std::lround(glyph.U1 * width)) - x, int(std::lround(glyph.V1 * height)) - y});
        }
    }
    return moved;
}

// Packs the small atlases' glyphs (glyphs_to_move's, small by small) into the built atlas around what
// it holds (ImGui's own rects and the spaces), as tightly as a build of the whole packs them, and
// copies their pixels there. False when they do not fit, the atlas unchanged.
bool pack_in(ImFontAtlas& atlas, const std::vector<std::vector<Moved>>& smalls) {
    if (!atlas.TexPixelsAlpha8)
        return false;
    const int width = atlas.TexWidth, padding = atlas.TexGlyphPadding;
    std::size_t count = 0;
    for (const std::vector<Moved>& small : smalls)
        count += small.size();
    std::vector<const Moved*> moved;
    std::vector<stbrp_rect> rects;
    moved.reserve(count);
    rects.reserve(count);
    for (const std::vector<Moved>& small : smalls)
        for (const Moved& move : small) {
            const bool pixels = move.w > 0 && move.h > 0;
            stbrp_rect rect{};
            rect.w = stbrp_coord(pixels ? move.w + padding : 0);
            rect.h = stbrp_coord(pixels ? move.h + padding : 0);
            rects.push_back(rect);
            moved.push_back(&move);
        }
    // What the atlas holds is in its top left corner.
    stbrp_rect held{};
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        if (rect.IsPacked()) {
            held.w = std::max<stbrp_coord>(held.w, stbrp_coord(rect.X + rect.Width + padding));
            held.h = std::max<stbrp_coord>(held.h, stbrp_coord(rect.Y + rect.Height + padding));
        }
    for (const ImFont* font : atlas.Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs) {
            held.w = std::max(held.w, stbrp_coord(std::ceil(glyph.U1 * float(width)) + float(padding)));
            held.h = std::max(held.h, stbrp_coord(std::ceil(glyph.V1 * float(atlas.TexHeight)) + float(padding)));
        }
    // ImGui's own packer, as ImGui uses it; it keeps the rects in their order.
    constexpr int kTallest = 32768;
    std::vector<stbrp_node> nodes(std::size_t(width - padding));
    stbrp_context context;
    stbrp_init_target(&context, width - padding, kTallest - padding, nodes.data(), int(nodes.size()));
    if (held.w > 0 && held.h > 0 && (!stbrp_pack_rects(&context, &held, 1) || held.x != 0 || held.y != 0))
        return false;
    if (!rects.empty() && !stbrp_pack_rects(&context, rects.data(), int(rects.size())))
        return false;
    int rows = held.h;
    for (const stbrp_rect& rect : rects)
        rows = std::max(rows, int(rect.y + rect.h));
    AtlasRows changed;
    if (!make_rows(atlas, rows, changed))
        return false;

    // BuildLookupTable adds the tab glyph last again.
    for (const Moved* move : moved)
        if (!move->font->Glyphs.empty() && move->font->Glyphs.back().Codepoint == '\t')
            move->font->Glyphs.pop_back();
    for (std::size_t m = 0; m < moved.size(); ++m) {
        const Moved& move = *moved[m];
        ImFontGlyph glyph = move.glyph;
        // A glyph without pixels points at none.
        glyph.U0 = glyph.U1 = glyph.V0 = glyph.V1 = 0;
        if (rects[m].w > 0) {
            const int x = rects[m].x + padding, y = rects[m].y + padding;
            for (int row = 0; row < move.h; ++row)
                std::memcpy(atlas.TexPixelsAlpha8 + std::size_t(y + row) * std::size_t(width) + std::size_t(x),
                            move.pixels + std::size_t(move.y + row) * std::size_t(width) + std::size_t(move.x),
                            std::size_t(move.w));
            glyph.U0 = float(x) / float(width);
            glyph.V0 = float(y) / float(atlas.TexHeight);
            glyph.U1 = float(x + move.w) / float(width);
            glyph.V1 = float(y + move.h) / float(atlas.TexHeight);
        }
        move.font->Glyphs.push_back(glyph);
        move.font->DirtyLookupTables = true;
    }
    drop_rgba_copy(atlas);
    build_lookup_tables(atlas);
    return true;
}

// Adds the pieces' glyphs to the built atlas (see move_in). False when they could not be built or do
// not fit, the atlas unchanged.
bool bake_in_place(ImFontAtlas& atlas, const std::vector<std::vector<Addition>>& pieces, AtlasRows& changed) {
    return move_in(atlas, pieces, build_pieces(atlas, atlas.TexWidth, pieces), changed);
}

// The start atlas is rasterised on several threads: the atlas itself is built with a space of each
// text font alone (for the font's metrics, besides ImGui's own rects) while small atlases of the start
// glyphs are built beside it, which then go in as glyphs baked in place do. FreeType rasterises each
// glyph as a build of the whole atlas would; only their places in it differ.
constexpr std::size_t kMostStartBakers = 8;

void build_start(ImFontAtlas& atlas, AtlasFonts& fonts) {
    const std::size_t bakers = std::min<std::size_t>(std::thread::hardware_concurrency(), kMostStartBakers);
    if (bakers < 2) {
        atlas.Build();
        return;
    }
    std::vector<Work> work;
    const std::size_t icons = icon_table().size() + std::size(kUnnamedIcons) + 1;
    for (std::size_t f = 0; f < std::size_t(atlas.Fonts.Size) && f < fonts.family.size(); ++f) {
        const FontKey text_font = text_font_of(*atlas.Fonts[int(f)]);
        const Blocks blocks = fonts.baked | fonts.family[f].baked;
        for (std::size_t block = 0; block < kBlockCount; ++block)
            if (blocks.test(block))
                if (const BlockWork block_work = family_glyphs(text_font, block); block_work.glyphs > 0)
                    work.push_back({f, block, false, block_work.micros});
        work.push_back({f, 0, true, icons * kIconMicros});
    }
    const std::vector<std::vector<Addition>> pieces =
        pieces_of(atlas, share_out(work, bakers, fonts.family.size()));

    // The atlas's own build: a space of each text font, nothing of the fonts merged behind it.
    static constexpr ImWchar kSpace[] = {' ', ' ', 0}, kNothing[] = {0};
    std::vector<const ImWchar*> ranges;
    for (ImFontConfig& config : atlas.ConfigData) {
        ranges.push_back(config.GlyphRanges);
        config.GlyphRanges = config.MergeMode ? kNothing : kSpace;
    }
    const int desired_width = atlas.TexDesiredWidth;
    // The width ImGui would choose for the whole: the glyphs cover about 512 x 512 pixels per unit of
    // density squared.
    int width = 512;
    while (float(width) < 512.0f * fonts.density && width < 4096)
        width *= 2;
    atlas.TexDesiredWidth = width;
    bool built = false;
    std::vector<std::vector<Moved>> moved(pieces.size());
    const std::vector<std::unique_ptr<ImFontAtlas>> smalls = build_pieces(
        atlas, width, pieces, [&] { built = atlas.Build(); },
        [&](std::size_t k, const ImFontAtlas& small) { moved[k] = glyphs_to_move(small, pieces[k]); });
    atlas.TexDesiredWidth = desired_width;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        atlas.ConfigData[int(i)].GlyphRanges = ranges[i];
    // ImGui takes the first of its stand-ins a font has, which is the space until the rest is in.
    for (ImFont* font : atlas.Fonts)
        font->FallbackChar = ImWchar(-1);
    if (!built || smalls.empty() || !pack_in(atlas, moved))
        atlas.Build();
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
                only->drawn.set(block);
                whole = false;
            }
            continue;
        }
        for (FamilyRanges& family : fonts.family)
            if (!family.baked.test(block)) {
                family.wanted.set(block);
                family.drawn.set(block);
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
        family.drawn.reset();
    }
    for (float size : fonts.wanted_sizes)
        fonts.own_sizes.push_back({size, add_family(atlas, {size, FontKey::Inter}, fonts.density)});
    fonts.wanted_sizes.clear();
    set_ranges(atlas, fonts);
    ++fonts.rebuilds;
}

// Bakes in place the blocks the families asked for, at most a frame's share of each family's unless
// `all` (the measuring atlas, which draws no frames); the rest wait for the next call. Blocks none of
// a family's fonts has glyphs in are taken at no cost. False when the atlas must be built again
// instead (a new size was asked for, or it has no pixels to add to, or they are full).
bool grow_in_place(ImFontAtlas& atlas, AtlasFonts& fonts, bool all) {
    if (!atlas.IsBuilt() || !fonts.wanted_sizes.empty()
        || (!atlas.TexPixelsAlpha8 && fonts.families == Families::All))
        return false;
    std::vector<Work> work;
    std::vector<std::pair<FamilyRanges*, Blocks>> taken;
    bool settled = false;
    for (std::size_t f = 0; f < fonts.family.size() && f < std::size_t(atlas.Fonts.Size); ++f) {
        FamilyRanges& family = fonts.family[f];
        if (!family.wanted.any())
            continue;
        ImFont* font = atlas.Fonts[int(f)];
        const FontKey text_font = text_font_of(*font);
        std::size_t room = all ? SIZE_MAX : kGlyphsPerFrame;
        Blocks take;
        // What the last frame drew first, then what scrolled away or closed before it was baked.
        for (const Blocks& pass : {family.wanted & family.drawn, family.wanted & ~family.drawn}) {
            for (std::size_t block = 0; block < kBlockCount; ++block) {
                if (!pass.test(block))
                    continue;
                const std::size_t glyphs = family_glyphs(text_font, block).glyphs;
                settled = true;
                if (glyphs == 0) {
                    family.wanted.reset(block);
                    family.baked.set(block);
                } else if (glyphs <= room || room == kGlyphsPerFrame) {
                    take.set(block);
                    room -= std::min(room, glyphs);
                }
            }
        }
        family.drawn.reset();
        if (take.none())
            continue;
        for (std::size_t block = 0; block < kBlockCount; ++block)
            if (take.test(block))
                work.push_back({f, block, false, family_glyphs(text_font, block).glyphs});
        taken.emplace_back(&family, take);
    }

    // The blocks shared out between the bakers, each a similar number of glyphs.
    std::size_t total = 0;
    for (const Work& item : work)
        total += item.cost;
    // Between frames only: text_width's measuring atlas grows in the middle of one, maybe on a thread of
    // its own, and bakes on the calling thread alone.
    const std::size_t bakers =
        all ? 1 : std::clamp<std::size_t>((total + kGlyphsPerBaker - 1) / kGlyphsPerBaker, 1, kMostBakers);
    const std::vector<std::vector<Addition>> pieces = pieces_of(atlas, share_out(work, bakers, fonts.family.size()));
    // Out of room: the full build takes what is still wanted.
    if (!pieces.empty() && !bake_in_place(atlas, pieces, fonts.changed))
        return false;
    for (auto& [family, take] : taken) {
        family->baked |= take;
        family->wanted &= ~take;
    }
    if (!taken.empty())
        set_ranges(atlas, fonts);
    if (settled)
        ++fonts.rebuilds;
    return true;
}

AtlasFonts* current_fonts() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx ? fonts_of(*ctx->IO.Fonts) : nullptr;
}

} // namespace

void fonts_update(ImGuiContext& ctx) {
    ImFontAtlas& atlas = *ctx.IO.Fonts;
    AtlasFonts* fonts = fonts_of(atlas);
    if (!fonts || atlas.Locked || !anything_wanted(*fonts) || grow_in_place(atlas, *fonts, false))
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

AtlasRows fonts_take_changed_rows(ImFontAtlas& atlas) {
    AtlasFonts* fonts = fonts_of(atlas);
    if (!fonts)
        return {};
    return std::exchange(fonts->changed, AtlasRows{});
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
    if (AtlasFonts* fonts = fonts_of(atlas); fonts && !note_blocks(atlas, *fonts, text, baked_font(ctx, kMeasureFont))
                                             && !grow_in_place(atlas, *fonts, true)) {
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
