#pragma once
// The built-in font families on an ImGui context, the text styles, and measuring text.
//
// Two families, each a text font with fallbacks merged in behind it, so that icons, symbols and emoji
// show inside any text: proportional = Inter, Phosphor, tsym, Noto Emoji; monospace = JetBrains Mono,
// Phosphor, tsym, Noto Emoji. ImGui bakes a font per size, so each text style has its own ImFont.
//
// Glyphs are baked on demand. At start the atlas holds what every screen needs (ASCII and Latin-1,
// punctuation, the named icons, the symbols our texts use); text that enters the window layer is
// noted, and code points not baked yet are added between frames, a frame being asked for at once:
// into the built atlas as it stands, for the sizes that met them, rasterising nothing baked before.
// Until then a missing glyph draws as ImGui's stand-in: for one frame, or a few while a burst of new
// text is shared out over the frames after it.
#include "runtime/window/scale.h"

#include <string_view>

struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;

namespace tarq {

// Installs the font families on the context and builds its atlas (from the font cache file when that
// holds this build, see fonts_cache.h; else rasterised on several threads, the calling one waiting),
// sets the touch zoom and applies the theme. ImGui takes new fonts only between frames: call before
// NewFrame. A context that has them keeps them; main thread.
void fonts_setup(ImGuiContext& ctx);

// Between frames: adds the code points asked for since the last call to the context's atlas in place
// (a frame's share of a large growth, the rest at the next calls; the renderer uploads the new rows),
// or, for a new size, has the renderer build it again before the frame begins. Nothing when nothing
// was asked for. Main thread.
void fonts_update(ImGuiContext& ctx);

// The style's font in the current context (ImGui's current font where fonts_setup has not run). Use
// with ImGui::PushFont or ImDrawList::AddText(font, text_style_size(style), ...). Inside a frame.
ImFont* text_style_font(TextStyle style);

// The proportional font for text of that size: a size up to the heading's comes from the next larger
// style's font; a larger one is baked at its own size (to half a point) on first use, the heading's
// font standing in until the next frame. Inside a frame.
ImFont* proportional_font(float size);

// Notes the text's code points that the current context's fonts have not baked, for the next
// fonts_update, and asks for a frame at once. Call where text enters the window layer, before it is
// measured or drawn (the widgets, rich text, fields, editor and toasts do; text drawn with ImGui's own
// calls needs it too); cheap for text already baked. `font`: the font it is drawn in, whose size
// alone then bakes them; null for every size. A large growth is spread over the next frames, a few
// blocks of code points each. Main thread.
void fonts_note_text(std::string_view text, const ImFont* font = nullptr);

// Whether every text of that ImGui frame (ImGui::GetFrameCount()) of the current context found its
// glyphs and size baked: a screenshot of a frame that did not shows stand-ins the next frame replaces.
bool fonts_frame_whole(int frame);

// The rows [first, end) of the atlas's pixels that glyphs baked in place have changed since the last
// call, for the renderer to upload; `resized` when the atlas grew taller, its texture to be made anew.
// Nothing for an atlas that is not ours. Between frames.
struct AtlasRows {
    int first = 0, end = 0;
    bool resized = false;
};
AtlasRows fonts_take_changed_rows(ImFontAtlas& atlas);

// How many times the current context's atlas has grown since fonts_setup.
int fonts_rebuild_count();

// Width in points of the text on one line, unwrapped, proportional family at 13 points. Inside a frame
// it measures with the window's fonts; outside one, before they are built, or while they lack one of
// its glyphs, with offscreen_context. Main thread (another thread gets an offscreen context of its own).
double text_width(std::string_view text);

// This thread's window-less ImGui context with the fonts installed and built; made on first use, kept
// until the thread ends. Never current unless a caller makes it so.
ImGuiContext& offscreen_context();

} // namespace tarq
