// The rich-text layouter: glyph advances from ImGui's fonts, greedy word wrapping over sections of
// different fonts and sizes, baseline-aligned rows, a per-thread cache, and painting.
// Sections: fonts · building · wrapping · cache · painting · label
#include "runtime/window/richtext.h"

#include "runtime/utf8.h"
#include "runtime/window/fonts.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace tarq {

// ---- fonts ----

ImFont* richtext_font(FontFamily family, float size) {
    return family == FontFamily::Monospace ? text_style_font(TextStyle::Monospace) : proportional_font(size);
}

// ---- building ----

void RichText::append(std::string_view part, const RichFormat& format) {
    if (part.empty())
        return;
    auto begin = static_cast<std::uint32_t>(text.size());
    text.append(part);
    sections.push_back({begin, static_cast<std::uint32_t>(text.size()), format});
}

// ---- wrapping ----

namespace {

// What the layout of a text depends on besides the job: the fonts' identity and metrics.
struct FontKey {
    const ImFont* font = nullptr;
    float font_size = 0;
    int glyphs = 0;

    bool operator==(const FontKey&) const = default;
};

struct SectionFont {
    const ImFont* font;
    float scale;  // size / the font's own size
    float ascent; // in points at the section's size
};

// One character placed in a logical line.
struct Glyph {
    std::uint32_t begin, end;
    std::uint32_t section;
    float advance;
    bool blank;      // a place to wrap after
};

bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Cuts sections to the text and to their predecessor's end, so the walk below never reads outside it.
std::vector<RichSection> sound_sections(const RichText& job) {
    std::vector<RichSection> sections;
    sections.reserve(job.sections.size());
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(job.text.size(), UINT32_MAX));
    std::uint32_t floor = 0;
    for (RichSection section : job.sections) {
        section.begin = std::clamp(section.begin, floor, size);
        section.end = std::clamp(section.end, section.begin, size);
        if (!(section.format.size > 0) || !std::isfinite(section.format.size))
            section.format.size = 14;
        if (!std::isfinite(section.format.letter_spacing))
            section.format.letter_spacing = 0;
        sections.push_back(section);
        floor = section.end;
    }
    return sections;
}

class Layouter {
public:
    Layouter(const RichText& job, RichLayout& out) : m_job(job), m_out(out) {}

    void run() {
        m_out.sections = sound_sections(m_job);
        m_fonts.reserve(m_sections.size());
        for (const RichSection& section : m_sections) {
            const ImFont* font = richtext_font(section.format.family, section.format.size);
            float scale = section.format.size / font->FontSize;
            m_fonts.push_back({font, scale, font->Ascent * scale});
        }
        m_wrap = m_job.wrap_width > 0 && std::isfinite(m_job.wrap_width) ? m_job.wrap_width : 0;
        m_line_size = m_sections.empty() ? 0 : m_sections.front().format.size;
        for (std::uint32_t s = 0; s < m_sections.size(); ++s)
            walk_section(s);
        end_line();
        m_out.size.y = m_top;
    }

private:
    void walk_section(std::uint32_t s) {
        const RichSection& section = m_sections[s];
        const std::string_view text = m_job.text;
        const SectionFont& font = m_fonts[s];
        std::size_t at = section.begin;
        while (at < section.end) {
            const auto begin = static_cast<std::uint32_t>(at);
            char32_t c = utf8_next(text.substr(0, section.end), at);
            const auto end = static_cast<std::uint32_t>(at);
            if (c == '\n') {
                m_line_size = section.format.size;
                end_line();
                continue;
            }
            float advance = 0;
            if (c != '\r') {
                ImWchar wc = c <= IM_UNICODE_CODEPOINT_MAX ? static_cast<ImWchar>(c) : IM_UNICODE_CODEPOINT_INVALID;
                advance = font.font->GetCharAdvance(wc) * font.scale + section.format.letter_spacing;
            }
            m_line.push_back({begin, end, s, advance, is_blank(c)});
        }
    }

    // Lays the collected logical line out in one or more rows.
    void end_line() {
        std::size_t start = 0;
        while (true) {
            std::size_t stop = row_end(start);
            add_row(start, stop);
            // A wrap swallows the blanks it breaks at.
            std::size_t next = stop;
            while (next < m_line.size() && m_line[next].blank)
                ++next;
            if (stop >= m_line.size() || next >= m_line.size())
                break;
            start = next;
        }
        m_line.clear();
    }

    // Where the row that starts at `start` ends (exclusive): after the last blank before the glyph that
    // crosses the wrap width, or at that glyph when the row holds no blank; a row takes one glyph at least.
    std::size_t row_end(std::size_t start) const {
        if (m_wrap <= 0)
            return m_line.size();
        float x = 0;
        std::size_t after_blank = 0;
        for (std::size_t i = start; i < m_line.size(); ++i) {
            const Glyph& g = m_line[i];
            if (g.blank) {
                after_blank = i + 1;
                x += g.advance;
                continue;
            }
            if (i > start && x + g.advance > m_wrap) {
                // Break after the blanks, unless they are all the row holds before this glyph.
                if (after_blank > start && has_ink(start, after_blank))
                    return after_blank;
                return i;
            }
            x += g.advance;
        }
        return m_line.size();
    }

    bool has_ink(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; ++i)
            if (!m_line[i].blank)
                return true;
        return false;
    }

    void add_row(std::size_t from, std::size_t to) {
        const bool wrapped = to < m_line.size();
        // The row's ink ends before the blanks a wrap hangs at its end.
        std::size_t ink_end = to;
        if (wrapped)
            while (ink_end > from && m_line[ink_end - 1].blank)
                --ink_end;

        RichRow row;
        row.top = m_top;
        row.first_run = static_cast<std::uint32_t>(m_out.runs.size());
        float ascent = 0;
        float height = 0;
        for (std::size_t i = from; i < ink_end; ++i) {
            const RichFormat& format = m_sections[m_line[i].section].format;
            height = std::max(height, format.size);
            ascent = std::max(ascent, m_fonts[m_line[i].section].ascent);
        }
        if (height == 0) {
            height = from < m_line.size() ? m_sections[m_line[from].section].format.size : m_line_size;
            ascent = 0;
        }

        float x = 0;
        for (std::size_t i = from; i < ink_end; ++i) {
            const Glyph& g = m_line[i];
            RichRun* run = m_out.runs.size() > row.first_run ? &m_out.runs.back() : nullptr;
            if (!run || run->section != g.section || run->end != g.begin) {
                m_out.runs.push_back({x, row.top + ascent - m_fonts[g.section].ascent, 0, g.begin, g.end, g.section});
                run = &m_out.runs.back();
            }
            run->end = g.end;
            run->width += g.advance;
            x += g.advance;
        }
        row.run_count = static_cast<std::uint32_t>(m_out.runs.size()) - row.first_run;
        row.width = x;
        row.height = height;
        m_out.rows.push_back(row);
        m_out.size.x = std::max(m_out.size.x, x);
        m_top += height;
    }

    const RichText& m_job;
    RichLayout& m_out;
    const std::vector<RichSection>& m_sections = m_out.sections;
    std::vector<SectionFont> m_fonts;
    std::vector<Glyph> m_line;
    float m_wrap = 0;
    float m_top = 0;
    float m_line_size = 0; // the height of a row with nothing on it
};

// ---- cache ----

struct CacheEntry {
    std::vector<FontKey> fonts;
    std::shared_ptr<const RichLayout> layout;
    int last_used = 0;
};

struct LayoutCache {
    std::unordered_multimap<std::uint64_t, CacheEntry> entries;
    int last_sweep = -1;
};

thread_local LayoutCache s_cache;

// Layouts used in this frame or the one before survive a sweep; a working set of any size is kept
// whole, so a long transcript never thrashes.
constexpr std::size_t kSweepAbove = 512;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t job_hash(const RichText& job) {
    std::uint64_t h = std::hash<std::string_view>{}(job.text);
    h = mix(h, std::bit_cast<std::uint32_t>(job.wrap_width));
    for (const RichSection& s : job.sections) {
        h = mix(h, (std::uint64_t(s.begin) << 32) | s.end);
        h = mix(h, (std::uint64_t(s.format.colour) << 32) | s.format.background);
        h = mix(h, (std::uint64_t(std::bit_cast<std::uint32_t>(s.format.size)) << 32)
                       | std::bit_cast<std::uint32_t>(s.format.letter_spacing));
        h = mix(h, static_cast<std::uint64_t>(s.format.family));
    }
    return h;
}

std::vector<FontKey> font_keys(const RichText& job) {
    std::vector<FontKey> keys;
    keys.reserve(job.sections.size());
    for (const RichSection& s : job.sections) {
        const ImFont* font = richtext_font(s.format.family, s.format.size);
        keys.push_back({font, font->FontSize, font->Glyphs.Size});
    }
    return keys;
}

int frame_number() { return ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0; }

void sweep(int frame) {
    if (s_cache.entries.size() <= kSweepAbove || s_cache.last_sweep == frame)
        return;
    s_cache.last_sweep = frame;
    std::erase_if(s_cache.entries, [frame](const auto& item) { return item.second.last_used + 1 < frame; });
}

} // namespace

std::shared_ptr<const RichLayout> richtext_layout(const RichText& job) {
    const std::uint64_t hash = job_hash(job);
    std::vector<FontKey> fonts = font_keys(job);
    const int frame = frame_number();
    auto [first, last] = s_cache.entries.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second.fonts == fonts && it->second.layout->source == job) {
            it->second.last_used = frame;
            return it->second.layout;
        }
    }

    // Only a text not laid out before, or not since the fonts grew, gets here: noting it then is enough.
    for (const RichSection& section : job.sections)
        if (section.begin < section.end && section.end <= job.text.size())
            fonts_note_text(std::string_view(job.text).substr(section.begin, section.end - section.begin),
                            richtext_font(section.format.family, section.format.size));
    auto layout = std::make_shared<RichLayout>();
    layout->source = job;
    Layouter(layout->source, *layout).run();
    sweep(frame);
    s_cache.entries.emplace(hash, CacheEntry{std::move(fonts), layout, frame});
    return layout;
}

std::size_t richtext_cache_size() { return s_cache.entries.size(); }

void richtext_cache_clear() { s_cache.entries.clear(); }

// ---- painting ----

void richtext_paint(ImDrawList& draw, ImVec2 origin, const RichLayout& layout) {
    const std::vector<RichSection>& sections = layout.sections;
    const std::string& text = layout.source.text;
    const ImVec4 clip = draw._CmdHeader.ClipRect;

    for (const RichRow& row : layout.rows) {
        for (std::uint32_t r = row.first_run; r < row.first_run + row.run_count; ++r) {
            const RichRun& run = layout.runs[r];
            const RichFormat& format = sections[run.section].format;
            if ((format.background & IM_COL32_A_MASK) == 0)
                continue;
            ImVec2 min(origin.x + run.x, origin.y + row.top);
            draw.AddRectFilled(min, ImVec2(min.x + run.width, min.y + row.height), format.background);
        }
    }
    for (const RichRun& run : layout.runs) {
        const RichFormat& format = sections[run.section].format;
        if ((format.colour & IM_COL32_A_MASK) == 0)
            continue;
        ImVec2 pos(origin.x + run.x, origin.y + run.y);
        if (pos.y > clip.w || pos.x > clip.z || pos.y + format.size < clip.y || pos.x + run.width < clip.x)
            continue;
        const ImFont* font = richtext_font(format.family, format.size);
        const char* begin = text.data() + run.begin;
        const char* end = text.data() + run.end;
        if (format.letter_spacing == 0) {
            draw.AddText(font, format.size, pos, format.colour, begin, end);
            continue;
        }
        // ImGui has no letter spacing: place each character by hand.
        const float scale = format.size / font->FontSize;
        std::string_view part(begin, end - begin);
        std::size_t at = 0;
        float x = pos.x;
        while (at < part.size()) {
            char32_t c = utf8_next(part, at);
            if (c == '\r')
                continue;
            ImWchar wc = c <= IM_UNICODE_CODEPOINT_MAX ? static_cast<ImWchar>(c) : IM_UNICODE_CODEPOINT_INVALID;
            font->RenderChar(&draw, format.size, ImVec2(std::floor(x), std::floor(pos.y)), format.colour, wc);
            x += font->GetCharAdvance(wc) * scale + format.letter_spacing;
        }
    }
}

// ---- label ----

void rich_label(const RichText& job, std::source_location loc) {
    Ui& ui = current_ui(loc);
    auto layout = richtext_layout(job);
    UiItem item = ui_add_item(ui, layout->size, ItemSense::None);
    if (item.visible)
        richtext_paint(*ImGui::GetWindowDrawList(), item.rect.Min, *layout);
}

} // namespace tarq
