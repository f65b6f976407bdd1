// A window for the font tests: the same words as a 22-point heading, as 14-point body text, as the
// 19-point heading font enlarged to 22 points (how headings were drawn before they had a size of their
// own) and at 26 points (the metric card's value, a size baked once asked for), and, from frame
// PROBE_GLYPHS_FROM on (1 when unset), a label of code points outside the start set. It prints the rect of each, "NAME x0 y0 x1 y1", and for every frame drawn before the current one
// "drawn F whole" or "drawn F lacking" (whether its texts found all their glyphs baked).
#include "runtime/entry.h"
#include "runtime/window/script/app.h"
#include "runtime/window/fonts.h"
#include "runtime/window/theme.h"
#include "runtime/window/widgets.h"

#include "imgui_internal.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

constexpr const char* kWords = "Hamburg Rhythm Wave 1984";
// An emoji, box drawing and a Greek word.
constexpr const char* kGlyphs = "\xF0\x9F\x98\x80 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 "
                                "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1";

int glyphs_from() {
    const char* from = std::getenv("PROBE_GLYPHS_FROM");
    return from ? std::atoi(from) : 1;
}

void print_box(const char* name, const ImRect& r) {
    std::printf("%s %.1f %.1f %.1f %.1f\n", name, r.Min.x, r.Min.y, r.Max.x, r.Max.y);
}

// Draws the widget in a Ui of its own and prints where it went.
void measured(const char* name, const std::function<void()>& widget) {
    tarq::Ui& parent = tarq::current_ui();
    tarq::Ui probe(parent.available(), tarq::Flow::TopDown, tarq::CrossAlign::Min, parent.next_id(), parent.spacing());
    tarq::with_ui(probe, widget);
    parent.allocate_rect(probe.min_rect());
    print_box(name, probe.min_rect());
}

void enlarged_heading() {
    ImFont* font = tarq::text_style_font(tarq::TextStyle::Heading);
    const ImVec2 size = font->CalcTextSizeA(22, FLT_MAX, 0, kWords);
    const ImRect rect = tarq::current_ui().allocate(size);
    ImGui::GetWindowDrawList()->AddText(font, 22, rect.Min, ImGui::GetColorU32(ImGuiCol_Text), kWords);
}

void frame() {
    const int frame = ImGui::GetFrameCount();
    if (frame > 1)
        std::printf("drawn %d %s\n", frame - 1, tarq::fonts_frame_whole(frame - 1) ? "whole" : "lacking");
    tarq::Ui& root = tarq::current_ui();
    const ImVec2 margin(24, 20);
    tarq::Ui page = tarq::ui_child(root, ImRect(root.max_rect().Min + margin, root.max_rect().Max - margin),
                                   tarq::Flow::TopDown, tarq::CrossAlign::Min);
    tarq::with_ui(page, [frame] {
        measured("heading", [] { tarq::heading(kWords); });
        measured("body", [] { tarq::label(kWords); });
        measured("enlarged", enlarged_heading);
        measured("value", [] {
            tarq::TextLook look;
            look.font = tarq::LabelFont::Heading;
            look.size = 26.0f;
            tarq::label_styled(kWords, look);
        });
        if (frame >= glyphs_from())
            measured("glyphs", [] { tarq::label(kGlyphs); });
    });
    std::fflush(stdout);
}

} // namespace

void tarq_main() { tarq::window_run("Fonts probe", frame); }
