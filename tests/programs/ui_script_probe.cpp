// A window for the UI script harness's tests, with widgets at known places. It prints what the script
// made happen on stdout, one line each: "frame N", "go" (the Go button, which also turns the whole
// background green), "picked Item K" (a list taller than its box), "name=TEXT" (a text field with the
// hint "Name"), "cmd+a first=F second=S" when the shortcut fired (asked twice, before the field), and
// "cmd+plus", "cmd+colon" or "cmd+equals" when one of those fired.
#include "runtime/entry.h"
#include "runtime/window/script/app.h"
#include "runtime/window/script_input.h"
#include "runtime/window/shortcut.h"

#include "imgui.h"
#include "imgui_stdlib.h"

#include <cstdio>
#include <string>

namespace {
int s_frames = 0;
bool s_go = false;
std::string s_name;

constexpr ImU32 kBefore = IM_COL32(20, 21, 27, 255);
constexpr ImU32 kAfter = IM_COL32(40, 160, 80, 255);

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void frame() {
    say("frame " + std::to_string(++s_frames));
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::GetWindowDrawList()->AddRectFilled(viewport->Pos,
                                              ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y),
                                              s_go ? kAfter : kBefore);
    tarq::area_register("center", "center",
                        tarq::Rect{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                                   viewport->Pos.y + viewport->Size.y});

    // Before the field, so that the field never sees the press.
    bool first = tarq::shortcut("cmd+a");
    bool second = tarq::shortcut("cmd+a");
    if (first || second)
        say(std::string("cmd+a first=") + (first ? "1" : "0") + " second=" + (second ? "1" : "0"));
    for (const char* keys : {"cmd+plus", "cmd+colon", "cmd+equals"})
        if (tarq::shortcut(keys))
            say(keys);

    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    if (ImGui::Button("Go", ImVec2(80, 30))) {
        s_go = true;
        say("go");
    }
    tarq::label_register_item("Go");

    ImGui::SetCursorScreenPos(ImVec2(100, 160));
    ImGui::SetNextItemWidth(200);
    if (ImGui::InputTextWithHint("##name", "Name", &s_name))
        say("name=" + s_name);
    tarq::field_register_item("Name");

    ImGui::SetCursorScreenPos(ImVec2(100, 220));
    ImGui::BeginChild("list", ImVec2(300, 200), ImGuiChildFlags_Border);
    for (int i = 1; i <= 50; ++i) {
        std::string item = "Item " + std::to_string(i);
        if (ImGui::Selectable(item.c_str()))
            say("picked " + item);
        tarq::label_register_item(item);
    }
    ImGui::EndChild();
}
} // namespace

void tarq_main() { tarq::window_run("UI script probe", frame); }
