#pragma once
// The built-in font families on an ImGui context, the text styles, and measuring text.
//
// Two families, each a text font with fallbacks merged in behind it, so that icons, symbols and emoji
// show inside any text: proportional = Inter, Phosphor, tsym, Noto Emoji; monospace = JetBrains Mono,
// Phosphor, tsym, Noto Emoji. ImGui bakes a font per size, so each text style has its own ImFont.
#include <string_view>

struct ImFont;
struct ImGuiContext;

namespace tarq {

// The text styles: small 12, body 14, button 14, heading 19 points proportional; monospace 13.5 points.
enum class TextStyle { Small, Body, Button, Heading, Monospace };

// The style's size in points.
float text_style_size(TextStyle style);

// Installs the font families on the context, sets the touch zoom and applies the theme. ImGui takes
// new fonts only between frames: call before NewFrame. A context that has them keeps them; main thread.
void fonts_setup(ImGuiContext& ctx);

// The style's font in the current context (ImGui's current font where fonts_setup has not run). Use
// with ImGui::PushFont or ImDrawList::AddText(font, text_style_size(style), ...). Inside a frame.
ImFont* text_style_font(TextStyle style);

// Width in points of the text on one line, unwrapped, proportional family at 13 points. Inside a frame
// it measures with the window's fonts; outside one, or before they are built, with offscreen_context.
// Main thread (another thread gets an offscreen context of its own).
double text_width(std::string_view text);

// This thread's window-less ImGui context with the fonts installed and built; made on first use, kept
// until the thread ends. Never current unless a caller makes it so.
ImGuiContext& offscreen_context();

} // namespace tarq
