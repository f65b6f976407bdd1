// Every plain widget in one window, for the screenshot tests: labels and their styles, badges, cards,
// callouts, a scroll box, the three buttons, selectable labels, avatars, rows, right rows, columns and a
// message box. On its first frame it prints the rect of some widgets, "NAME x0 y0 x1 y1", so that the
// tests know where to look in the picture. GALLERY_THEME=light draws it in the light scheme;
// GALLERY_COPY=TEXT copies the text in the first frame and prints "clipboard TEXT" from the clipboard
// in the third.
#include "runtime/entry.h"
#include "runtime/window/script/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "runtime/window/theme.h"
#include "runtime/window/widgets.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {
int s_frames = 0;

// Draws the widget alone in a region of its own and, on the first frame, prints where it went.
void measured(const char* name, const std::function<void()>& widget) {
    tarq::Ui& parent = tarq::current_ui();
    const ImRect avail = parent.available();
    tarq::Ui probe(avail, parent.flow() == tarq::Flow::TopDown ? tarq::Flow::TopDown : tarq::Flow::LeftToRight,
                   tarq::CrossAlign::Min, parent.next_id(), parent.spacing());
    tarq::with_ui(probe, [&] { widget(); });
    parent.allocate_rect(probe.min_rect());
    if (s_frames == 1) {
        const ImRect& r = probe.min_rect();
        std::printf("%s %.1f %.1f %.1f %.1f\n", name, r.Min.x, r.Min.y, r.Max.x, r.Max.y);
        std::fflush(stdout);
    }
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "Line " + std::to_string(i) + " of the build output\n";
    return text;
}

void labels_column() {
    tarq::caption("Labels");
    tarq::label("A plain label in the body style");
    tarq::label_dim("A dimmed label for hints and explanations");
    tarq::label_small("A small label, twelve points");
    tarq::label_accent("An accent label");
    tarq::label("A label of ordinary length wraps at the width of its column when it is too long to fit on one line.");
    tarq::row_start();
    measured("badge", [] { tarq::badge("new"); });
    tarq::badge("3 online");
    tarq::badge("v12");
    tarq::row_end();
    tarq::callout("Checks run on the Core; the project files stay on this computer.");
    tarq::caption("Output");
    tarq::scroll_box(numbered_lines(30), 6);
    measured("caption-spaced", [] { tarq::caption("The short version"); });
    measured("label-icon", [] { tarq::label(std::string(tarq::icon("info")) + "  Checks run on the Core"); });
}

void buttons_column() {
    tarq::caption("Buttons");
    tarq::row_start();
    tarq::button("Check");
    measured("primary", [] { tarq::button_primary("Publish"); });
    measured("icon", [] { tarq::icon_button(tarq::icon("gear"), "Settings"); });
    tarq::icon_button(tarq::icon("trash"), "");
    tarq::row_end();
    measured("card", [] {
        tarq::card([] {
            tarq::heading("A card");
            tarq::label_dim("Cards hold a body of widgets, with a margin of twelve points.");
            tarq::row_start();
            tarq::button("Open");
            tarq::button("Rename");
            // left open: the card closes it
        });
    });
    tarq::caption("Selectable");
    tarq::selectable("main.tq", true);
    tarq::selectable("How-to.tqp", false);
    measured("icon-text", [] { tarq::button(std::string(tarq::icon("gear")) + "  Settings"); });
    tarq::row_start();
    measured("pair-primary", [] { tarq::button_primary("Continue"); });
    measured("pair-secondary", [] { tarq::button("Decline"); });
    tarq::row_end();
    measured("logo", [] { tarq::logo(64); });
}

void people_column() {
    tarq::caption("Avatars");
    tarq::row_start();
    tarq::avatar("");
    measured("avatar-a", [] { tarq::avatar("a"); });
    tarq::avatar("A");
    tarq::avatar("\u00df");
    tarq::avatar("Ada Lovelace");
    tarq::avatar("Grace");
    tarq::row_end();
    tarq::card([] {
        tarq::row_start();
        tarq::caption("Header row");
        tarq::row_start_right();
        tarq::button("Clear");
        tarq::icon_button(tarq::icon("refresh"), "Refresh");
        tarq::row_end();
        tarq::row_end();
        tarq::label("Trailing buttons sit at the right end of the header row.");
    });
}

void gallery();

void frame() {
    ++s_frames;
    if (s_frames == 1)
        if (const char* theme = std::getenv("GALLERY_THEME"))
            tarq::theme_set(theme);
    if (const char* copy = std::getenv("GALLERY_COPY")) {
        if (s_frames == 1)
            tarq::copy_text(copy);
        if (s_frames == 3) {
            char* text = SDL_GetClipboardText();
            std::printf("clipboard %s\n", text ? text : "");
            std::fflush(stdout);
            SDL_free(text);
        }
    }
    tarq::Ui& root = tarq::current_ui();
    const ImVec2 margin(24, 20);
    tarq::Ui page = tarq::ui_child(root, ImRect(root.max_rect().Min + margin, root.max_rect().Max - margin),
                                   tarq::Flow::TopDown, tarq::CrossAlign::Min);
    tarq::with_ui(page, [] { gallery(); });
    tarq::message_box("Saved", "All files were saved.");
}

void gallery() {
    tarq::heading("Widget gallery");
    tarq::columns_start(3);
    labels_column();
    tarq::next_column();
    buttons_column();
    tarq::next_column();
    people_column();
    tarq::columns_end();
}
} // namespace

void tarq_main() {
    tarq::app_icon(tarq::builtin_window_icon());
    tarq::window_run("Widget gallery", frame);
}
