// Editing and saving as a user does it, under Xvfb. In Studio: boot opens hello/main.tq, typing
// reaches the disk at once, and with autosave off only ctrl+s writes. editor_probe draws the editor
// area and the Saving card (which no Studio page shows yet) with the main screen's saving steps:
// after "Manual" an edit shows the unsaved dot and stays in Studio until ctrl+s.
#include "tests/support/studio_session.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

const std::string kMain = "fn main():\n    print(\"hi\")\n";

struct Scheme {
    const char* theme;
    Pixel editor, accent;
};

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The frames of the probe's "WORD N" lines, in order.
std::vector<int> frames_of(const std::vector<std::string>& events, const std::string& word) {
    std::vector<int> frames;
    for (const auto& line : events)
        if (line.rfind(word + " ", 0) == 0)
            frames.push_back(std::stoi(line.substr(word.size() + 1)));
    return frames;
}

// The pixels of the box that differ from the background by more than a little.
int ink_in(const Ppm& shot, int x0, int y0, int x1, int y1, const Pixel& background) {
    return pixels_unlike(shot, x0, y0, x1, y1, background, 60);
}

TEST(ProjectsEditorSaving, AutosaveWritesAtOnceAndManualWaitsForCtrlS) {
    const Scheme schemes[] = {
        {"dark", {14, 15, 19}, {255, 138, 61}},
        {"light", {252, 251, 249}, {217, 89, 11}},
    };
    for (const Scheme& scheme : schemes) {
        SCOPED_TRACE(scheme.theme);
        UiSession session(test_program("editor_probe"));
        const fs::path project = session.home() / "Desktop" / "Tarq Studio" / "hello";
        write_file(project / "main.tq", kMain);
        write_file(project / "How-to.tqp", "# How to\n");
        UiRunResult run = session.run({
            .script = "wait 2; tap buf:hello/main.tq; type # hi; wait 2; "
                      "tap Settings; wait 2; tap Manual; wait 2; shot settings.ppm; tap Editor; wait 2; "
                      "tap buf:hello/main.tq; type X; move 700 600; wait 3; shot unsaved.ppm; "
                      "key ctrl+s; move 700 600; wait 3; shot saved.ppm",
            .env = {{"EDITOR_OPEN", "hello/How-to.tqp,hello/main.tq"}, {"EDITOR_THEME", scheme.theme}},
        });
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto events = printed_events(run.out);
        const auto edits = frames_of(events, "buf"), writes = frames_of(events, "disk"),
                   saves = frames_of(events, "cmd+s");
        ASSERT_EQ(edits.size(), 2u) << run.out;
        ASSERT_EQ(writes.size(), 2u) << run.out;
        ASSERT_EQ(saves.size(), 1u) << run.out;
        // Autosave runs first in the frame after the one the editor took the typing in; that frame
        // comes at once, as input asks for one.
        EXPECT_GE(writes[0], edits[0]);
        EXPECT_LE(writes[0], edits[0] + 1);
        // Manual: the second edit reached the disk only with ctrl+s.
        EXPECT_GT(writes[1], edits[1] + 1);
        EXPECT_EQ(writes[1], saves[0]);
        EXPECT_EQ(read_text(project / "main.tq"), kMain + "# hiX");
        EXPECT_EQ(read_text(project.parent_path() / ".tarq" / "settings.txt"), "autosave=off\n");

        auto unsaved = run.image("unsaved.ppm"), saved = run.image("saved.ppm");
        ASSERT_TRUE(unsaved && saved);
        const PrintedBox tab = printed_boxes(run.out)["tab"];
        ASSERT_GT(tab.x1, tab.x0) << run.out;
        // The open tab: the editor's fill, the accent line along its top.
        EXPECT_EQ(saved->at(int(tab.x0) + 4, int(tab.y1) - 3), scheme.editor);
        EXPECT_EQ(saved->at(tab.cx(), int(tab.y0)), scheme.accent);
        // The close box holds the dot while unsaved and the cross once saved: ink both times, not alike.
        const int bx0 = int(tab.x1) - 23, by0 = tab.cy() - 9, bx1 = int(tab.x1) - 5, by1 = tab.cy() + 9;
        const int dot = ink_in(*unsaved, bx0, by0, bx1, by1, scheme.editor);
        const int cross = ink_in(*saved, bx0, by0, bx1, by1, scheme.editor);
        EXPECT_GT(dot, 0);
        EXPECT_GT(cross, 0);
        int differing = 0;
        for (int y = by0; y < by1; ++y)
            for (int x = bx0; x < bx1; ++x)
                differing += !(unsaved->at(x, y) == saved->at(x, y));
        EXPECT_GT(differing, 4);
    }
}

TEST(ProjectsEditorSaving, StudioOpensHelloAndSavesAsTheSettingSays) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    const fs::path main = studio.root() / "hello" / "main.tq";
    UiRunResult typed = studio.run("wait 3; tap buf:hello/main.tq; type # hi; wait 3; shot typed.ppm");
    ASSERT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_EQ(typed.script_lines(), std::vector<std::string>{});
    const std::string first = read_text(main);
    EXPECT_TRUE(first.ends_with("# hi")) << first;

    // Manual saving: an edit stays in Studio (nothing is saved when it closes) until ctrl+s.
    write_file(studio.root() / ".tarq" / "settings.txt", "autosave=off\n");
    UiRunResult unsaved = studio.run("wait 3; tap buf:hello/main.tq; type X; wait 3; shot unsaved.ppm");
    ASSERT_EQ(unsaved.exit_code, 0) << unsaved.err;
    EXPECT_EQ(unsaved.script_lines(), std::vector<std::string>{});
    EXPECT_EQ(read_text(main), first);
    UiRunResult saved = studio.run("wait 3; tap buf:hello/main.tq; type Y; wait 2; key ctrl+s; wait 3; shot saved.ppm");
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(saved.script_lines(), std::vector<std::string>{});
    EXPECT_EQ(read_text(main), first + "Y");
    ASSERT_TRUE(typed.image("typed.ppm") && unsaved.image("unsaved.ppm") && saved.image("saved.ppm"));
}

} // namespace
