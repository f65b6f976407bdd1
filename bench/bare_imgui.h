#pragma once
// The plain ImGui context of the reference benchmarks: the window's size, ImGui's own font, no ini file.
#include "imgui.h"

inline ImGuiContext* bare_imgui_context() {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1440, 900);
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    return ctx;
}
