// Every container and choice in one window, the way Studio's main screen lays them out: top bar with a
// menu and a segmented theme choice, status line, project list on the left, the assistant's transcript
// on the right, output at the bottom, metric cards and a drop-down in a centred column, and the pop-out
// window. It prints on stdout what the user did, one line each: "menu TEXT", "theme TEXT" (the theme
// switches with it), "engine TEXT", "use", "popout closed", "clipboard TEXT" (whenever the clipboard
// changes, line breaks as "\n"), and on its second frame "NAME x0 y0 x1 y1" for the Ui of each panel's
// body, the pop-out's Copy button and (as a point) the pop-out's close button.
// PANELS_THEME=light starts in the light scheme.
#include "runtime/entry.h"
#include "runtime/window/script/app.h"
#include "runtime/window/chat.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/panels.h"
#include "runtime/window/theme.h"
#include "runtime/window/widgets.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
int s_frames = 0;
std::string s_theme = "Dark";
std::string s_engine = "Claude";
bool s_popped = true;
std::string s_clipboard;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// On the second frame (the first drawn with the built-in fonts), where the body's Ui is.
void tell_rect(const char* name, const ImRect& rect) {
    if (s_frames == 2) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %.1f %.1f %.1f %.1f", name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
        say(line);
    }
}

const char* const kTranscript[][3] = {
    {"You", "user", "Make the counter start at ten, and print it once a second until it reaches zero; the wrapped line shows how prose flows."},
    {"Tarq", "assistant",
     "Here is the change:```tq\nfn main():\n    let count = 10\n    print(count)\n```It checks without problems."},
    {"Problem", "system", "The Core could not be reached; the answer was not checked."},
    {"Tarq", "assistant", "A page block for comparison:```js\nconsole.log(\"not Tarq\")\n```"},
};

void transcript() {
    tarq::scroll("chat", [] {
        for (const auto& entry : kTranscript) {
            tarq::card([&] {
                bool use = false;
                const tarq::Rgba colour = std::string(entry[1]) == "user" ? tarq::Rgba{122, 162, 247, 255}
                                                                          : tarq::Rgba{255, 138, 61, 255};
                tarq::chat_message_body(entry[0], colour, entry[2], entry[1], false, use);
                if (use)
                    say("use");
            });
        }
    });
}

void frame() {
    ++s_frames;
    if (s_frames == 1) {
        if (const char* theme = std::getenv("PANELS_THEME"); theme && std::string(theme) == "light") {
            tarq::theme_set("light");
            s_theme = "Light";
        }
    }
    // The clipboard as a line whenever it changes, line breaks written as "\n".
    if (char* text = SDL_GetClipboardText()) {
        std::string copied = text;
        SDL_free(text);
        if (copied != s_clipboard) {
            s_clipboard = copied;
            std::string shown;
            for (char c : copied)
                shown += c == '\n' ? std::string("\\n") : std::string(1, c);
            say("clipboard " + shown);
        }
    }

    tarq::top_panel("top", [] {
        tell_rect("top", tarq::current_ui().max_rect());
        std::string chosen = tarq::menu_button("File", {"New", "-", "Export > PNG", "Export > SVG", "Help"});
        if (!chosen.empty())
            say("menu " + chosen);
        std::string theme = tarq::segmented({"Dark", "Light"}, s_theme);
        if (theme != s_theme) {
            s_theme = theme;
            tarq::theme_set(theme == "Light" ? "light" : "dark");
            say("theme " + theme);
        }
        tarq::label("Tarq Studio");
    });
    tarq::status_panel("status", [] {
        tell_rect("status", tarq::current_ui().max_rect());
        tarq::label_dim("Tarq 0.4.38");
        tarq::label_dim(tarq::icon("cloud") + " Core connected");
        tarq::label_dim("saved  \u00b7  main.tq");
    });
    tarq::left_panel("explorer", [] {
        tell_rect("left", tarq::current_ui().max_rect());
        tarq::caption("Projects");
        tarq::selectable("hello", true);
        tarq::selectable("counter", false);
        tarq::selectable("weather", false);
    });
    tarq::right_panel("assistant", [] {
        tell_rect("right", tarq::current_ui().max_rect());
        transcript();
    });
    tarq::bottom_panel("output", 190, [] {
        tell_rect("bottom", tarq::current_ui().max_rect());
        tarq::caption("Output");
        tarq::scroll("output", [] {
            for (int i = 1; i <= 20; ++i)
                tarq::label_small("Checking hello: line " + std::to_string(i) + " of the build output");
        });
    });
    tarq::center_panel([] {
        tell_rect("center", tarq::current_ui().max_rect());
        tarq::column_centered(520, [] {
            tarq::heading("Progress");
            tarq::columns_start(2);
            tarq::card([] { tarq::metric_card_body("Tasks done", "3 / 5"); });
            tarq::next_column();
            tarq::card([] { tarq::metric_card_body("Straße", "12"); });
            tarq::columns_end();
            tarq::caption("Engine");
            const std::vector<tarq::Text> engines = {"Claude", "Claude + MCP", "GPT", "Terminal AI"};
            std::string engine = tarq::dropdown("engine", s_engine, engines);
            if (engine != s_engine) {
                s_engine = engine;
                say("engine " + engine);
            }
        });
    });
    if (s_popped) {
        s_popped = tarq::popout_window("assistant", "Tarq Studio \u00b7 Claude", 420, 260, [] {
            tell_rect("popout", tarq::current_ui().max_rect());
            tarq::label("The assistant, popped out.");
            bool use = false;
            tarq::chat_message_body("Tarq", tarq::Rgba{255, 138, 61, 255}, "Try:```tq\nprint(\"hi\")\n```", "assistant",
                                    false, use);
            // The message ends with its block: ImGui's last item is the Copy button.
            tell_rect("copy", ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
            const ImRect bar = ImGui::GetCurrentWindow()->TitleBarRect();
            const float half = ImGui::GetFontSize() / 2;
            const ImVec2 close(bar.Max.x - ImGui::GetStyle().FramePadding.x - half,
                               bar.Min.y + ImGui::GetStyle().FramePadding.y + half);
            tell_rect("close", ImRect(close, close));
            if (use)
                say("use");
        });
        if (!s_popped)
            say("popout closed");
    }
}
} // namespace

void tarq_main() { tarq::window_run("Panels probe", frame); }
