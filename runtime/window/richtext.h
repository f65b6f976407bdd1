#pragma once
// Rich text: a text whose byte ranges carry their own font family, size, colour, background and
// letter spacing, laid out in rows (wrapped at a width, or one row per line) and painted on an ImGui
// draw list. Layouts are cached by their whole input, so a text that does not change from frame to
// frame is laid out once: chat messages, code blocks and terminal rows all go through here.
//
//   RichText job;                                    // or code_highlight's coloured job
//   job.append("Error: ", {.colour = red});
//   job.append(message, {.colour = text});
//   job.wrap_width = available_width;
//   auto layout = richtext_layout(job);              // shared, immutable; cached
//   richtext_paint(*ImGui::GetWindowDrawList(), top_left, *layout);
#include "imgui.h"

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// The runtime's two font families.
enum class FontFamily : std::uint8_t { Proportional, Monospace };

// How one range of the text looks. Colours are ImGui's packed form (IM_COL32: straight alpha).
struct RichFormat {
    FontFamily family = FontFamily::Proportional;
    float size = 14;                   // points
    ImU32 colour = IM_COL32_WHITE;
    ImU32 background = 0;              // painted behind the glyphs when not fully transparent
    float letter_spacing = 0;          // extra points after every character

    bool operator==(const RichFormat&) const = default;
};

// A byte range of the text, begin <= end.
struct RichSection {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    RichFormat format;

    bool operator==(const RichSection&) const = default;
};

// What the layouter takes. Sections are in text order; bytes that no section covers are not shown.
// Line breaks ("\n") start a new row; "\r" takes no room.
struct RichText {
    std::string text;
    std::vector<RichSection> sections;
    float wrap_width = 0; // wrap rows at this many points; 0 or less: no wrapping

    // Appends a part in one format (as one section; an empty part adds nothing).
    void append(std::string_view part, const RichFormat& format);
    bool operator==(const RichText&) const = default;
};

// One stretch of one section on one row, in points from the layout's top-left.
struct RichRun {
    float x = 0;
    float y = 0;         // the glyphs' top: rows align the baselines of their runs
    float width = 0;
    std::uint32_t begin = 0, end = 0; // bytes of the text
    std::uint32_t section = 0;
};

struct RichRow {
    float top = 0;
    float height = 0;    // the largest size on the row
    float width = 0;     // blanks that a wrap leaves at the row's end are not counted
    std::uint32_t first_run = 0, run_count = 0;
};

struct RichLayout {
    RichText source;                   // the job as given (what the cache compares)
    std::vector<RichSection> sections; // its sections as laid out, cut to fit; runs index these
    std::vector<RichRow> rows; // at least one; a job without sections is one row of height 0
    std::vector<RichRun> runs;
    ImVec2 size;               // widest row, total height
};

// The font an ImGui context draws a family with at a size. Needs a current ImGui context whose fonts
// are built. Window thread.
ImFont* richtext_font(FontFamily family, float size);

// The layout of the job with the current context's fonts, from this thread's cache when the same job
// was laid out with the same fonts before. Sections that reach past the text or overlap the one before
// are cut to fit. Never fails. Window thread.
std::shared_ptr<const RichLayout> richtext_layout(const RichText& job);

// Paints backgrounds, then glyphs, with `origin` as the layout's top-left, clipped to the draw list's
// clip rect. Window thread.
void richtext_paint(ImDrawList& draw, ImVec2 origin, const RichLayout& layout);

// Draws the job as a label in the current Ui: laid out (wrapped at job.wrap_width, if any) from the
// cache, placed, painted. Registers nothing. Fails with "window widgets can only be used while fn
// frame() is drawing" outside a frame. Window thread.
void rich_label(const RichText& job, std::source_location loc = std::source_location::current());

// How many layouts this thread's cache holds (layouts not used in this frame or the one before are
// dropped once it grows past a few hundred), and emptying it.
std::size_t richtext_cache_size();
void richtext_cache_clear();

} // namespace tarq
