// The plain widgets without a window: sizes, clicks, what they register for scripts, the avatar's
// colour and initial, and the two queries that answer outside a frame.
#include "runtime/window/widgets.h"

#include "runtime/window/fonts.h"
#include "runtime/window/registry.h"
#include "runtime/window/theme.h"
#include "tests/support/window/headless.h"
#include "tests/support/window/scripted.h"
#include "tests/support/support.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarq {
namespace {

using testing::HeadlessWindow;
using testing::run_ui_frame;

// The rect a widget took: it is drawn alone into a fresh top-down region of that width.
ImRect rect_of(float width, const std::function<void()>& widget) {
    // Draws the widget in a nested layout placed at the parent's cursor and returns the space it
    // really used, which can be narrower or wider than `width`. The result is in screen
    // coordinates, so callers can aim clicks at it. It needs a current Ui, so call it only inside
    // a frame.
    Ui& parent = current_ui();
    const ImVec2 at = parent.cursor();
    // The height of 10000 is there so that only the width constrains the widget.
    Ui probe(ImRect(at, at + ImVec2(width, 10000)), Flow::TopDown, CrossAlign::Min, parent.next_id(),
             parent.spacing());
    with_ui(probe, [&] { widget(); });
    // The parent has to be told about the space used. Otherwise its cursor would stay put and the
    // next rect_of in the same frame would overlap this one.
    parent.allocate_rect(probe.min_rect());
    return probe.min_rect();
}

// Presses and releases the primary button at `at` over the next frames; how many frames `draw` said true.
int clicks_at(HeadlessWindow& window, ImVec2 at, const std::function<bool()>& draw) {
    // Adds up the true answers over all six frames: move, press, release and three without input.
    // A widget that answers twice, or answers again late, therefore gives more than 1.
    int clicks = 0;
    auto frame = [&](std::vector<InputEvent> events) { run_ui_frame(window, [&] { clicks += draw(); }, std::move(events)); };
    // The pointer arrives one frame before the press, so the widget has already been drawn under
    // it when the button goes down.
    frame({InputEvent::pointer_moved(at)});
    frame({InputEvent::pointer_button(at, PointerButton::Primary, true)});
    frame({InputEvent::pointer_button(at, PointerButton::Primary, false)});
    for (int i = 0; i < 3; ++i)
        frame({});
    return clicks;
}

TEST(Avatar, ColourIndexAndInitialOfTheName) {
    struct Case {
        const char* name;
        int index;
        const char* initial;
    } cases[] = {
        {"", 1, "?"},
        {"a", 2, "A"},           // (7 * 31 + 97) mod 6
        {"A", 0, "A"},           // (7 * 31 + 65) mod 6
        {"\u00df", 1, "SS"},     // two bytes; the full upper case of one character is two
        {"\u00e9mile", 0, "\u00c9"},
        {"bob", 2, "B"},
        {"Maximilian", 0, "M"},  // the hash wraps at 32 bits; unbounded it would give 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(avatar_colour_index(c.name), c.index);
        EXPECT_EQ(avatar_initial(c.name), c.initial);
    }
}

TEST(WidgetSizes, LabelsWrapInTopDownFlowsAndExtendInRows) {
    HeadlessWindow window;
    const std::string text = "several words that cannot fit on one line of a hundred points";
    ImRect wrapped{}, in_row{}, single{};
    run_ui_frame(window, [&] {
        wrapped = rect_of(100, [&] { label(text); });
        // A word that fits in 100 points gives the height of one line, the unit for the two height
        // checks below.
        single = rect_of(100, [&] { label("one"); });
        // The same text and width as the first probe, but inside a row. There the label stays on
        // one line and the used rect grows past the width offered.
        in_row = rect_of(100, [&] {
            row_start();
            label(text);
            row_end();
        });
    });
    EXPECT_LE(wrapped.GetWidth(), 100);
    // More than two line heights means that the text took at least three lines.
    EXPECT_GT(wrapped.GetHeight(), 2 * single.GetHeight());
    EXPECT_GT(in_row.GetWidth(), 100);
    EXPECT_FLOAT_EQ(in_row.GetHeight(), single.GetHeight());
}

// Each case picks a width at which a wrong break rule would give other lines. For "well-known
// words" the width holds "well-kn", so breaking anywhere would put that on the first line, while
// the right break comes after the hyphen. "line\nbreak" gets room for both words, so only the
// newline can split it.
TEST(WidgetSizes, WrappedLabelsBreakOnlyAtSpacesAndAfterHyphens) {
    HeadlessWindow window;
    struct Case {
        const char* text;
        const char* fits;                // the width is that of this text, plus a point
        std::vector<std::string> lines;  // what each line then holds
    } cases[] = {
        // A dot is no place to break: the address goes to the next line whole.
        {"privacy at tarq.example", "privacy at tarq.", {"privacy at", "tarq.example"}},
        {"well-known words", "well-kn", {"well-", "known", "words"}},
        {"a/b/c d", "a/b/c", {"a/b/c", "d"}},
        {"two  spaces", "spaces", {"two", "spaces"}},
        {"line\nbreak", "line break", {"line", "break"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ImRect rect{}, single{};
        float widest = 0;
        run_ui_frame(window, [&] {
            // Widths as the label's own font measures them, on one line.
            auto unwrapped = [](const std::string& text) { return rect_of(10000, [&] { label(text); }).GetWidth(); };
            // The spare point keeps rounding in the measurement from pushing out text that should
            // just fit.
            const float width = unwrapped(c.fits) + 1;
            rect = rect_of(width, [&] { label(c.text); });
            single = rect_of(width, [] { label("x"); });
            for (const std::string& line : c.lines)
                widest = std::max(widest, unwrapped(line));
        });
        // The height stands for the number of lines: three expected lines must be exactly three
        // times as high as the single "x", with no extra gap between them.
        EXPECT_FLOAT_EQ(rect.GetHeight(), single.GetHeight() * float(c.lines.size()));
        // The width must be that of the widest expected line, so spaces at a break may not count.
        // With "two  spaces" the result is as wide as "spaces" alone.
        EXPECT_NEAR(rect.GetWidth(), widest, 0.5);
    }
}

// A label in a row runs on past its region, but a heading has to respect the region's width even
// there.
TEST(WidgetSizes, AHeadingInARowWrapsInsideItsColumn) {
    HeadlessWindow window;
    ImRect rect{};
    run_ui_frame(window, [&] {
        rect = rect_of(440, [] {
            row_start();
            heading("The Tarq License & Royalties: terms of use, publishing, and what you owe us");
            row_end();
        });
    });
    EXPECT_LE(rect.GetWidth(), 440);
}

TEST(WidgetSizes, FramesButtonsAndAvatarsTakeTheirStatedSizes) {
    HeadlessWindow window;
    ImRect primary{}, plain{}, icon{}, avatar_rect{}, card_rect{}, inner{}, callout_rect{}, badge_rect{}, text{};
    run_ui_frame(window, [&] {
        primary = rect_of(400, [] { button_primary("Publish"); });
        plain = rect_of(400, [] { button("Publish"); });
        icon = rect_of(400, [] { icon_button("\xee\x80\xb6", ""); });
        avatar_rect = rect_of(400, [] { avatar("Ada"); });
        text = rect_of(400, [] { label("Inside"); });
        card_rect = rect_of(400, [&] {
            card([&] {
                // The inner probe is offered 1000 points, more than the card has, but passes on
                // only what the label used. The card must therefore still come out 400 wide.
                inner = rect_of(1000, [] { label("Inside"); });
                row_start(); // left open: the card closes it
            });
        });
        callout_rect = rect_of(400, [] { callout("A short note"); });
        badge_rect = rect_of(400, [] { badge("new"); });
    });
    EXPECT_GE(primary.GetHeight(), 30);
    EXPECT_GE(plain.GetHeight(), 26);
    EXPECT_FLOAT_EQ(icon.GetWidth(), 26);
    EXPECT_FLOAT_EQ(icon.GetHeight(), 26);
    EXPECT_FLOAT_EQ(avatar_rect.GetWidth(), 26);
    EXPECT_FLOAT_EQ(avatar_rect.GetHeight(), 26);
    // A card spans the available width; its body sits 12 points in.
    EXPECT_FLOAT_EQ(card_rect.GetWidth(), 400);
    EXPECT_FLOAT_EQ(inner.Min.x - card_rect.Min.x, 12);
    EXPECT_FLOAT_EQ(inner.Min.y - card_rect.Min.y, 12);
    // The 24 is the 12 point margin above and below the body.
    EXPECT_GE(card_rect.GetHeight(), text.GetHeight() + 24);
    EXPECT_FLOAT_EQ(callout_rect.GetWidth(), 400);
    EXPECT_FLOAT_EQ(callout_rect.GetHeight(), 14 + 20);
    EXPECT_FLOAT_EQ(badge_rect.GetHeight(), 11.5f + 4);
}

// The sizes test above sets only lower limits, 30 for a primary button and 26 for a plain one.
// Here the primary is held to exactly 30 and the plain one to the same height.
TEST(WidgetSizes, APlainButtonIsAsTallAsAPrimaryOne) {
    HeadlessWindow window;
    ImRect primary{}, plain{};
    run_ui_frame(window, [&] {
        row_start();
        primary = rect_of(400, [] { button_primary("Accept"); });
        plain = rect_of(400, [] { button("Decline"); });
        row_end();
    });
    EXPECT_FLOAT_EQ(primary.GetHeight(), 30);
    EXPECT_FLOAT_EQ(plain.GetHeight(), primary.GetHeight());
}

// The pen position of every glyph a letter-spaced caption drew, from its quads, in order.
TEST(WidgetDrawing, ACaptionPlacesEachLetterAtTheExactRunningAdvance) {
    // Reads the glyph quads back from the draw list, recovers each letter's pen position, and
    // compares these with a running sum of unrounded advances.
    HeadlessWindow window;
    const std::string text = "THE SHORT VERSION";
    std::vector<float> pens;
    for (int frame = 0; frame < 2; ++frame) // the fonts take effect in the second
        run_ui_frame(window, [&] {
            Ui& parent = current_ui();
            // A start between pixels: rounding each letter's place on its own would show.
            const ImVec2 at = parent.cursor() + ImVec2(10.37f, 0);
            Ui probe(ImRect(at, at + ImVec2(400, 100)), Flow::TopDown, CrossAlign::Min, parent.next_id(),
                     parent.spacing());
            ImDrawList* draw = ImGui::GetWindowDrawList();
            // Vertices before this index belong to whatever was drawn earlier in the window and
            // must not be read as letters.
            const int first = draw->VtxBuffer.Size;
            with_ui(probe, [] { caption("The short version"); });
            ImFont* font = text_style_font(TextStyle::Small);
            // Glyph metrics are stored at the font's own size; this brings them to the 11 points
            // the caption is drawn at.
            const float scale = 11.0f / font->FontSize;
            // Only the last frame's positions may remain, or the count below would include both
            // frames.
            pens.clear();
            // ImGui writes four vertices for a glyph, the top-left corner first, so every fourth
            // vertex starts a new letter.
            for (int v = first; v + 4 <= draw->VtxBuffer.Size; v += 4)
                for (char c : text) {
                    const ImFontGlyph* glyph = font->FindGlyphNoFallback(ImWchar(c));
                    // A quad is matched to its letter by the corner of its glyph in the font
                    // texture. Repeated letters share a glyph, so the first match is enough, and
                    // the break keeps one quad from being counted several times.
                    if (glyph && glyph->Visible && draw->VtxBuffer[v].uv.x == glyph->U0
                        && draw->VtxBuffer[v].uv.y == glyph->V0) {
                        // The quad starts at the glyph's left edge, which lies X0 away from the
                        // pen; subtracting it gives the pen position itself.
                        pens.push_back(draw->VtxBuffer[v].pos.x - glyph->X0 * scale);
                        break;
                    }
                }
        });
    // The text has 17 characters, two of them spaces. This must be an ASSERT because the code
    // below indexes `pens` up to 14.
    ASSERT_EQ(pens.size(), 15u) << "a quad for every letter, none for the spaces";
    ImFont* font = text_style_font(TextStyle::Small);
    const float scale = 11.0f / font->FontSize;
    EXPECT_EQ(pens[0], std::floor(pens[0])) << "the caption starts on a whole pixel";
    float expected = pens[0];
    std::size_t letter = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Every character, a space included, moves the pen by its scaled advance plus 0.8 of
        // letter spacing. The S of "SHORT" thus lies four advances and 3.2 points after the first
        // T.
        expected += font->FindGlyph(ImWchar(text[i]))->AdvanceX * scale + 0.8f;
        // A space moves the pen but draws no quad, so it has no entry in `pens` and `letter` must
        // not step for it.
        if (text[i + 1] != ' ') {
            EXPECT_NEAR(pens[++letter], expected, 0.01f) << "letter " << letter << " of " << text;
        }
    }
}

TEST(WidgetSizes, ASpinnerIsAnInteractiveSquareAndKeepsFramesComingWhileDrawn) {
    HeadlessWindow window;
    ImRect rect{};
    run_ui_frame(window, [&] { rect = rect_of(400, [] { spinner(); }); });
    EXPECT_FLOAT_EQ(rect.GetWidth(), theme_sizes().interact_height);
    EXPECT_FLOAT_EQ(rect.GetHeight(), theme_sizes().interact_height);
    // Stops the test when no deadline was set, since the next line dereferences it.
    ASSERT_TRUE(window.schedule().deadline());
    EXPECT_LE(*window.schedule().deadline(), shell_clock() + 1.0 / 30);
    // Not drawn, it asks for nothing.
    run_ui_frame(window, [] { label("idle"); });
    // The spinner's request from the earlier frame must not linger, or an idle window would go on
    // drawing.
    EXPECT_EQ(window.schedule().deadline(), std::nullopt);
}

// Vertices of that colour in the frame just drawn.
int vertices_coloured(ImU32 colour) {
    // Counts over all draw lists by exact packed colour, alpha included. Without draw data the
    // loop does not run and the answer is 0.
    int count = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data && list < data->CmdListsCount; ++list)
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
            count += vertex.col == colour;
    return count;
}

TEST(WidgetSizes, AFramedBodySitsInsideItsMarginsAndASeparatorTakesItsSpacing) {
    HeadlessWindow window;
    // Two unusual colours, different from each other, so that vertices found with them can be put
    // down to the frame's fill or its outline.
    const ImU32 fill = IM_COL32(1, 2, 3, 255), stroke = IM_COL32(4, 5, 6, 255);
    ImRect outer{}, inner{}, text{}, line{};
    run_ui_frame(window, [&] {
        text = rect_of(300, [] { label("Inside"); });
        outer = rect_of(300, [&] {
            framed({.margin_x = 14, .margin_y = 12, .rounding = 12, .fill = fill, .stroke = stroke, .stroke_width = 1},
                   [&] { inner = rect_of(1000, [] { label("Inside"); }); });
        });
        line = rect_of(300, [] { separator(6); });
    });
    EXPECT_FLOAT_EQ(outer.GetWidth(), 300);
    EXPECT_FLOAT_EQ(inner.Min.x - outer.Min.x, 14);
    EXPECT_FLOAT_EQ(inner.Min.y - outer.Min.y, 12);
    // Only the two margins of 12 are added to the text; the one point stroke takes no room of its
    // own.
    EXPECT_FLOAT_EQ(outer.GetHeight(), text.GetHeight() + 24);
    EXPECT_GT(vertices_coloured(fill), 0);
    EXPECT_GT(vertices_coloured(stroke), 0);
    EXPECT_FLOAT_EQ(line.GetWidth(), 300);
    EXPECT_FLOAT_EQ(line.GetHeight(), 6);

    // No fill and no stroke: nothing of the frame is drawn.
    run_ui_frame(window, [&] {
        framed({.margin_x = 4, .margin_y = 4, .rounding = 0, .fill = 0, .stroke = stroke, .stroke_width = 0},
               [] { label("Inside"); });
    });
    // The stroke colour was still passed, so a count of zero shows that a width of 0 is enough to
    // leave the outline out.
    EXPECT_EQ(vertices_coloured(stroke), 0);
}

// The scroll area of the one scroll box drawn into the test's window.
ImGuiWindow* scroll_area() {
    // ImGui keeps windows from earlier frames in this list, so the Active check is needed to skip
    // scroll areas that are no longer drawn. Returns null when there is none.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active)
            return w;
    return nullptr;
}

TEST(WidgetSizes, AScrollBoxIsLinesTimesFifteenHighWhateverItsTextAndKeepsTheEndInView) {
    auto lines = [](int n) {
        std::string text;
        for (int i = 1; i <= n; ++i)
            text += "line " + std::to_string(i) + "\n";
        return text;
    };
    HeadlessWindow window;
    // One text shorter than the six visible lines and one longer; both must give 6 * 15 = 90
    // points plus 12.
    for (int n : {3, 40}) {
        SCOPED_TRACE(n);
        ImRect box{};
        std::string text = lines(n);
        run_ui_frame(window, [&] { box = rect_of(300, [&] { scroll_box(text, 6); }); });
        EXPECT_FLOAT_EQ(box.GetHeight(), 90 + 12);
        EXPECT_FLOAT_EQ(box.GetWidth(), 300);
    }
    // Forty lines scroll; the box started at the end and stays there as the text grows.
    std::string text = lines(40);
    // ImGui works out the scroll range from the content size of the frame before, so the position
    // needs a few frames to settle.
    for (int i = 0; i < 3; ++i)
        run_ui_frame(window, [&] { scroll_box(text, 6); });
    ImGuiWindow* area = scroll_area();
    ASSERT_NE(area, nullptr);
    // Without a real scroll range the next comparison would hold trivially as 0 equal to 0.
    EXPECT_GT(area->ScrollMax.y, 0);
    EXPECT_FLOAT_EQ(area->Scroll.y, area->ScrollMax.y);
    const float before = area->ScrollMax.y;
    text = lines(60);
    for (int i = 0; i < 3; ++i)
        run_ui_frame(window, [&] { scroll_box(text, 6); });
    // `area` is still the window found before the text grew, so the box must keep its identity
    // between frames for this to hold.
    EXPECT_GT(area->ScrollMax.y, before);
    EXPECT_FLOAT_EQ(area->Scroll.y, area->ScrollMax.y);
}

TEST(WidgetClicks, AButtonIsTrueOnceForOneClickAndOnlyTheOneClicked) {
    HeadlessWindow window;
    ImRect second{};
    // Two buttons with the same text in a row: ids from call order keep them apart.
    auto draw = [&] {
        bool clicked = false;
        row_start();
        button("Same");
        second = rect_of(200, [&] { clicked = button("Same"); });
        row_end();
        return clicked;
    };
    // A first frame is needed to learn where the second button lies before its centre can be
    // clicked.
    run_ui_frame(window, [&] { draw(); });
    EXPECT_EQ(clicks_at(window, second.GetCenter(), draw), 1);
    // This click falls to the left of the second button, towards its twin. `draw` reports only the
    // second, so its answer must stay false.
    EXPECT_EQ(clicks_at(window, ImVec2(second.Min.x - 20, second.GetCenter().y), draw), 0);
}

TEST(WidgetClicks, ACheckboxFlipsOnAClickOnItsTextAndSaysSoOnce) {
    HeadlessWindow window;
    bool checked = false;
    ImRect box{};
    auto draw = [&] {
        bool changed = false;
        box = rect_of(400, [&] { changed = checkbox("Auto-preview", "live", checked); });
        return changed;
    };
    run_ui_frame(window, [&] { draw(); });
    // Five points inside the right edge is on the text and not on the tick box, so this shows that
    // the text takes clicks as well.
    const ImVec2 on_text(box.Max.x - 5, box.GetCenter().y);
    EXPECT_EQ(clicks_at(window, on_text, draw), 1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(clicks_at(window, on_text, draw), 1);
    EXPECT_FALSE(checked);
    // The probe offered 400 points but the checkbox used less; the unused space to its right must
    // not react.
    EXPECT_EQ(clicks_at(window, ImVec2(box.Max.x + 20, box.GetCenter().y), draw), 0);
    EXPECT_FALSE(checked);
}

TEST(WidgetClicks, TheMessageBoxIsTrueOnlyInTheFrameItsOkIsClicked) {
    HeadlessWindow window;
    std::vector<bool> answers;
    auto draw = [&] {
        bool ok = message_box("Saved", "All files were saved.");
        answers.push_back(ok);
        return ok;
    };
    for (int i = 0; i < 3; ++i)
        run_ui_frame(window, [&] { draw(); });
    // Being drawn is not an answer: without a click, each of the three frames must say false.
    EXPECT_EQ(answers, std::vector<bool>(3, false));
    // The OK button: the bottom-left item of the box.
    ImGuiWindow* box = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("tarq-msg") != std::string_view::npos)
            box = w;
    ASSERT_NE(box, nullptr);
    // The window is centred on the screen.
    EXPECT_NEAR(box->Pos.x + box->Size.x / 2, 720, 1);
    // The headless screen is 1440 by 900, so its centre is at 720, 450.
    EXPECT_NEAR(box->Pos.y + box->Size.y / 2, 450, 1);
    // ImGui's content start gives the left edge and its furthest cursor position the bottom; ten
    // points in from both lands on the last row, where the button is.
    const ImVec2 ok(box->DC.CursorStartPos.x + 10, box->DC.CursorMaxPos.y - 10);
    // `draw` goes on showing the box after the click, so a total of 1 also means that the answer
    // does not repeat in later frames.
    EXPECT_EQ(clicks_at(window, ok, draw), 1);
}

// The content width of the tooltip drawn in the last frame, or nothing when none was: a tooltip holds
// one line of text, so its width tells which text it shows.
std::optional<float> tooltip_width() {
    // ImGui's internal name for its first tooltip window. The window stays registered after it was
    // last shown, so finding it is not enough and its activity is checked too.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    if (!tip || !tip->WasActive)
        return std::nullopt;
    return tip->ContentSize.x;
}

TEST(WidgetTooltips, AHoveredIconButtonOrAvatarShowsItsTextAndAnEmptyTooltipShowsNothing) {
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::optional<std::string> tooltip;
    };
    const Case cases[] = {
        {"icon button", [] { icon_button("\xee\x80\xb6", "Refresh the list"); }, "Refresh the list"},
        {"icon button without tooltip", [] { icon_button("\xee\x80\xb6", ""); }, std::nullopt},
        {"avatar", [] { avatar("Ada Lovelace"); }, "Ada Lovelace"},
        {"button", [] { button("Plain"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so that no tooltip or hover time carries over from the one
        // before.
        HeadlessWindow window;
        run_ui_frame(window, [&] { c.draw(); });
        // The first widget sits at the origin; hold the pointer still over it for a second.
        run_ui_frame(window, [&] { c.draw(); }, {InputEvent::pointer_moved(ImVec2(10, 10))});
        for (int i = 0; i < 10; ++i)
            run_ui_frame(window, [&] { c.draw(); });
        std::optional<float> width = tooltip_width();
        // Both sides must agree on whether there is a tooltip at all; only then may `c.tooltip` be
        // dereferenced below.
        ASSERT_EQ(width.has_value(), c.tooltip.has_value());
        if (width) {
            EXPECT_NEAR(*width, ImGui::CalcTextSize(c.tooltip->c_str()).x, 1.0f);
        }
    }
}

TEST(WidgetQueries, WindowWidthAndCopyTextAnswerQuietlyOutsideAFrame) {
    // Outside a frame these two calls do not throw as the other widgets do: the width is 0 and the
    // copy is ignored.
    EXPECT_EQ(window_width(), 0.0);
    copy_text("nothing happens");
    HeadlessWindow window;
    // The -1 can be told from the expected 0, so the later check also proves that the job ran and
    // stored its answer.
    double inside = 0, from_job = -1;
    std::string job_failure;
    run_ui_frame(window, [&] {
        inside = window_width();
        // The job runs while the main thread's frame is open, which shows that a frame counts only
        // for the thread it belongs to. The join inside the frame keeps it open for the job's
        // whole life.
        std::thread job([&] {
            from_job = window_width();
            // The failure is turned into a string on the job's own thread, because an exception
            // leaving a std::thread would end the program.
            job_failure = testing::failure_message([] { button("x"); });
        });
        job.join();
    });
    EXPECT_EQ(inside, 1440.0);
    EXPECT_EQ(from_job, 0.0);
    EXPECT_EQ(job_failure, kNoFrameMessage);
}

TEST(WidgetQueries, EveryOtherWidgetFailsOutsideAFrameAtTheCallersLine) {
    const std::function<void()> calls[] = {
        [] { label("x"); },        [] { label_dim("x"); },          [] { label_small("x"); },
        [] { label_accent("x"); }, [] { heading("x"); },            [] { caption("x"); },
        [] { badge("x"); },        [] { card([] {}); },             [] { callout("x"); },
        [] { scroll_box("x", 6); }, [] { button("x"); },            [] { button_primary("x"); },
        [] { icon_button("x", "y"); }, [] { selectable("x", true); }, [] { avatar("x"); },
        [] { message_box("x", "y"); }, [] { spinner(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // Records the missing failure and goes on, so one widget that does not throw does not
            // hide the others.
            ADD_FAILURE() << "no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), kNoFrameMessage);
            // The failure must name this test's file and not the widget's own source, so that a
            // script author is pointed to the calling code.
            EXPECT_EQ(failure.file(), "tests/runtime/window/widgets_test.cpp");
        }
    }
}

// Adds nothing to the scripted fixture; it gives the two registration tests a suite of their own.
class WidgetRegistration : public testing::ScriptedTest {};

TEST_F(WidgetRegistration, ClickableWidgetsRegisterTheirTrimmedTextAndRectOthersNothing) {
    HeadlessWindow window;
    const std::string glyph = "\xee\x80\xb6";
    std::vector<LabelEntry> expected;
    for (int frame = 0; frame < 2; ++frame) {
        // The list is rebuilt in each frame from the rects just measured, in the order of the
        // calls, because the comparison goes by position.
        expected.clear();
        run_ui_frame(window, [&] {
            label("Plain label");
            heading("Heading");
            caption("Caption");
            badge("Badge");
            callout("Callout");
            avatar("Ada");
            scroll_box("Scrolling text", 2);
            // The spaces around "Save" must be gone from the registered text, while the rect is
            // the whole button's.
            ImRect r = rect_of(400, [] { button("  Save  "); });
            expected.push_back({"Save", {r.Min.x, r.Min.y, r.Max.x, r.Max.y}});
            row_start();
            // An icon button with a tooltip registers twice under one rect, first its glyph and
            // then the tooltip, so it can be found by either. The next one has an empty tooltip
            // and registers the glyph only.
            r = rect_of(400, [&] { icon_button(glyph, "Delete"); });
            expected.push_back({glyph, {r.Min.x, r.Min.y, r.Max.x, r.Max.y}});
            expected.push_back({"Delete", {r.Min.x, r.Min.y, r.Max.x, r.Max.y}});
            r = rect_of(400, [&] { icon_button(glyph, ""); });
            expected.push_back({glyph, {r.Min.x, r.Min.y, r.Max.x, r.Max.y}});
            row_end();
            card([&] {
                label("In a card");
                ImRect s = rect_of(400, [] { selectable(" Item ", true); });
                expected.push_back({"Item", {s.Min.x, s.Min.y, s.Max.x, s.Max.y}});
                s = rect_of(400, [] { button_primary("Go"); });
                expected.push_back({"Go", {s.Min.x, s.Min.y, s.Max.x, s.Max.y}});
                bool ticked = true;
                // A checkbox also gives two entries with one rect: its visible text and its second
                // argument.
                s = rect_of(400, [&] { checkbox("Rebuild on change", "preview-live", ticked); });
                expected.push_back({"Rebuild on change", {s.Min.x, s.Min.y, s.Max.x, s.Max.y}});
                expected.push_back({"preview-live", {s.Min.x, s.Min.y, s.Max.x, s.Max.y}});
            });
        });
        // Rolling makes the entries of the frame just drawn readable through labels_previous().
        label_registry_roll();
        // The same rects in both frames: what a tap finds in one frame is still there in the next.
        const auto& got = labels_previous();
        // Eight entries are expected. An equal count also proves that the label, heading, caption,
        // badge, callout, avatar and scroll box registered nothing, and it keeps the indexing
        // below within range.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(expected[i].text);
            EXPECT_EQ(got[i].text, expected[i].text);
            EXPECT_EQ(got[i].rect, expected[i].rect);
        }
    }
}

TEST_F(WidgetRegistration, TheMessageBoxRegistersItsButtonAsOk) {
    HeadlessWindow window;
    for (int i = 0; i < 2; ++i) {
        run_ui_frame(window, [] { message_box("Title", "Text"); });
        label_registry_roll();
    }
    // One entry after two frames means that the roll replaces the older frame's entries instead of
    // adding to them, and that the title and text are not registered.
    ASSERT_EQ(labels_previous().size(), 1u);
    EXPECT_EQ(labels_previous()[0].text, "OK");
    // An empty rect would leave a script no point to tap.
    EXPECT_FALSE(labels_previous()[0].rect.empty());
}

} // namespace
} // namespace tarq
