// The editor area and the Saving card in a window, with the editor's part of the main screen's
// steps (autosave with the once-a-second reload, "cmd+s"), for the UI flows of editing and saving
// until the main screen draws them. EDITOR_OPEN names the files it opens on its first frame, joined
// by ","; EDITOR_THEME=light starts in the light scheme. A top bar has "Settings" and "Editor"
// buttons. On stdout, one line each: "frame N" at the start of every frame; "cmd+s N" when the
// shortcut is taken; "buf N" and "disk N" at the end of a frame in which the open file's buffer or
// its text on disk changed; "tab x0 y0 x1 y1" whenever the open tab's place (as the last frame
// registered it) changes.
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/entry.h"
#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/numbers.h"
#include "runtime/window/script/app.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/registry.h"
#include "runtime/window/shortcut.h"
#include "runtime/window/theme.h"
#include "runtime/window/widgets.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
int s_frames = 0;
std::string s_disk;
std::string s_buffer;
std::string s_tab;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void editor_steps() {
    if (studio::autosave_on()) {
        studio::save_all(studio::SaveMode::Autosave);
        const double now = studio::studio_now();
        if (now > tarq::text_to_float_or_none(tarq::state_get("files.next")).value_or(0)) {
            tarq::state_set("files.next", tarq::float_to_text(now + 1, 1));
            studio::reload_tabs();
        }
    }
    if (tarq::shortcut("cmd+s")) {
        say("cmd+s " + std::to_string(s_frames));
        studio::save_all();
        studio::reload_tabs();
        tarq::toast(tarq::icon("check") + "  Saved to the Desktop folder");
    }
}

void frame() {
    ++s_frames;
    say("frame " + std::to_string(s_frames));
    if (s_frames == 1) {
        if (const char* theme = std::getenv("EDITOR_THEME"))
            tarq::theme_set(theme);
        if (const char* paths = std::getenv("EDITOR_OPEN"))
            for (tarq::Splitter parts(paths, ","); auto path = parts.next();)
                studio::open_file(*path);
        s_disk = tarq::file_read_utf8(tarq::path_resolve(tarq::state_get("file")));
        s_buffer = tarq::state_get(studio::buf_key(tarq::state_get("file")));
    }
    editor_steps();
    tarq::top_panel("top", [] {
        if (tarq::button("Settings"))
            tarq::state_set("view", "settings");
        if (tarq::button("Editor"))
            tarq::state_set("view", "editor");
    });
    if (tarq::state_get("view") == "settings")
        tarq::center_panel([] { tarq::card(studio::saving_card_draw); });
    else
        tarq::center_panel(studio::editor_area_draw);

    std::string buffer = tarq::state_get(studio::buf_key(tarq::state_get("file")));
    if (buffer != s_buffer) {
        s_buffer = buffer;
        say("buf " + std::to_string(s_frames));
    }
    std::string disk = tarq::file_read_utf8(tarq::path_resolve(tarq::state_get("file")));
    if (disk != s_disk) {
        s_disk = disk;
        say("disk " + std::to_string(s_frames));
    }
    const std::string name = studio::file_name(tarq::state_get("file"));
    for (const tarq::LabelEntry& entry : tarq::labels_previous()) {
        if (entry.text != name)
            continue;
        char line[128];
        std::snprintf(line, sizeof line, "tab %.1f %.1f %.1f %.1f", entry.rect.min_x, entry.rect.min_y,
                      entry.rect.max_x, entry.rect.max_y);
        if (line != s_tab)
            say(s_tab = line);
        break;
    }
}
} // namespace

void tarq_main() { tarq::window_run("Editor probe", frame); }
