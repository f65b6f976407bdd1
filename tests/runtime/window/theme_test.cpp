// The light-theme flag, touch mode and the ImGui style the theme installs.
#include "runtime/window/theme.h"

#include "runtime/failure.h"
#include "runtime/window/fonts.h"
#include "runtime/window/ui.h"
#include "tests/support/window/headless.h"
#include "tests/support/support.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace tarq {
namespace {

using testing::HeadlessWindow;

// A headless window whose app installs the runtime's fonts and theme before its first frame.
class ThemedApp : public testing::BodyApp {
public:
    using BodyApp::BodyApp;
    void prepare_frame(ImGuiContext& ctx) override { fonts_setup(ctx); }
};

// A headless window with the runtime's fonts whose frames call theme_set(name).
class ThemedWindow {
public:
    // Runs theme_set(name) in one frame; returns the style it left.
    ImGuiStyle style_after_theme_set(const std::string& name) {
        m_name = name;
        m_window.frame(m_app);
        return m_window.context().Style;
    }
    ~ThemedWindow() { style_after_theme_set("dark"); }

private:
    std::string m_name;
    HeadlessWindow m_window;
    ThemedApp m_app{[this] { ui_frame([this] { theme_set(m_name); }); }};
};

ImU32 packed(const ImVec4& colour) { return ImGui::ColorConvertFloat4ToU32(colour); }
ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

TEST(TouchMode, OnlyExactlyOneSwitchesItOnAndTheVariableIsReadOnce) {
    const struct {
        const char* value; // nullptr: unset
        const char* expected;
    } rows[] = {
        {"1", "on on"},     {nullptr, "off off"}, {"", "off off"},   {"0", "off off"},  {"true", "off off"},
        {"yes", "off off"}, {" 1", "off off"},    {"1 ", "off off"}, {"01", "off off"}, {"\xff", "off off"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        std::vector<std::string> argv{testing::test_program("touch_probe")};
        std::map<std::string, std::string> env{{"TARQ_TOUCH", row.value ? row.value : ""}};
        // run_child unsets a variable given an empty value; a set but empty one goes through env(1).
        if (row.value && !*row.value)
            argv.insert(argv.begin(), {"/usr/bin/env", "TARQ_TOUCH="});
        auto child = testing::run_child(argv, env);
        EXPECT_EQ(child.exit_code, 0) << child.err;
        // The probe flips the variable after the first call; the second answer must not follow it.
        EXPECT_EQ(child.out, std::string(row.expected) + "\n");
    }
}

TEST(Theme, TranslucentColoursAreHandedToImGuiUnmultiplied) {
    const struct {
        Rgba premultiplied;
        Rgba straight;
    } rows[] = {
        {{51, 20, 2, 60}, {217, 85, 9, 60}},    // light selection fill: the accent, mostly
        {{70, 37, 16, 70}, {255, 135, 58, 70}}, // dark selection fill
        {{0, 0, 0, 90}, {0, 0, 0, 90}},         // shadows stay black
        {{20, 21, 27, 255}, {20, 21, 27, 255}}, // opaque colours are unchanged
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(unmultiplied(row.premultiplied), row.straight);
}

// Runs under ctest twice: as is, and with TARQ_TOUCH=1 (ThemeStyle.InTouchMode).
TEST(ThemeStyle, ColoursFollowTheFlagAndOnlyExactlyLightIsLight) {
    const struct {
        ImGuiCol slot;
        Rgba light, dark;
    } colours[] = {
        {ImGuiCol_Text, {28, 28, 34}, {231, 231, 236}},
        {ImGuiCol_WindowBg, {244, 242, 239}, {20, 21, 27}},
        {ImGuiCol_PopupBg, {244, 242, 239}, {20, 21, 27}},
        {ImGuiCol_Border, {222, 218, 212}, {36, 38, 48}},
        {ImGuiCol_FrameBg, {234, 231, 227}, {29, 31, 39}},
        {ImGuiCol_FrameBgHovered, {225, 221, 216}, {38, 41, 52}},
        {ImGuiCol_FrameBgActive, {214, 209, 203}, {48, 52, 66}},
        {ImGuiCol_Button, {234, 231, 227}, {29, 31, 39}},
        {ImGuiCol_ButtonHovered, {225, 221, 216}, {38, 41, 52}},
        {ImGuiCol_ButtonActive, {214, 209, 203}, {48, 52, 66}},
        {ImGuiCol_Header, {225, 221, 216}, {38, 41, 52}},
        {ImGuiCol_TextSelectedBg, {217, 85, 9, 60}, {255, 135, 58, 70}},
        {ImGuiCol_NavHighlight, {217, 89, 11}, {255, 138, 61}},
    };
    const struct {
        const char* name;
        bool light;
    } names[] = {{"light", true}, {"dark", false}, {"Light", false}, {"", false}, {"light ", false}};
    ThemedWindow window;
    for (const auto& name : names) {
        SCOPED_TRACE(name.name);
        ImGuiStyle style = window.style_after_theme_set(name.name);
        EXPECT_EQ(theme_light(), name.light);
        for (const auto& c : colours) {
            SCOPED_TRACE(ImGui::GetStyleColorName(c.slot));
            EXPECT_EQ(packed(style.Colors[c.slot]), packed(name.light ? c.light : c.dark));
        }
    }
}

TEST(ThemeStyle, SizesFollowTheTouchScale) {
    const bool touch = touch_mode();
    ImGuiStyle style = ThemedWindow().style_after_theme_set("dark");
    const struct {
        const char* what;
        ImVec2 value;
        ImVec2 normal, in_touch;
    } rows[] = {
        {"window padding", style.WindowPadding, {14, 14}, {14, 14}},
        {"item spacing", style.ItemSpacing, {8, 6}, {10, 10}},
        // A framed ImGui widget is the body font (14) plus twice this high: the interactive height.
        {"frame padding", style.FramePadding, {10, 6}, {14, 12.25f}},
        {"scroll bar, frame border", {style.ScrollbarSize, style.FrameBorderSize}, {8, 1}, {5, 1}},
        {"frame and window corners", {style.FrameRounding, style.WindowRounding}, {7, 12}, {7, 12}},
        {"menu corners, window border", {style.PopupRounding, style.WindowBorderSize}, {8, 1}, {8, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ImVec2 expected = touch ? row.in_touch : row.normal;
        EXPECT_FLOAT_EQ(row.value.x, expected.x);
        EXPECT_FLOAT_EQ(row.value.y, expected.y);
    }
    EXPECT_EQ(theme_sizes().interact_height, touch ? 38.5f : 26.0f);
}

TEST(ThemeStyle, ApplyingTwiceGivesTheSameStyle) {
    HeadlessWindow window;
    ThemedApp app([] {});
    window.frame(app);
    ImGuiContext& ctx = window.context();
    // Something else's change to a themed value is undone; the result depends on the flag alone.
    ctx.Style.Colors[ImGuiCol_Button] = ImVec4(1, 0, 1, 1);
    ctx.Style.ItemSpacing = ImVec2(1, 1);
    theme_apply(ctx);
    ImGuiStyle once = ctx.Style;
    theme_apply(ctx);
    EXPECT_EQ(std::memcmp(&once, &ctx.Style, sizeof(ImGuiStyle)), 0);
    EXPECT_EQ(packed(ctx.Style.Colors[ImGuiCol_Button]), packed(Rgba{29, 31, 39}));
}

TEST(ThemeStyle, ThemeSetOutsideAFrameFails) {
    try {
        theme_set("light");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "window widgets can only be used while fn frame() is drawing");
        EXPECT_EQ(failure.file(), "tests/runtime/window/theme_test.cpp");
    }
    EXPECT_FALSE(theme_light());
}

} // namespace
} // namespace tarq
