// The settings page in a headless window: its column, whom it names and the order of its cards;
// the Appearance card's choice, what it writes to the settings file, and when it writes nothing.
#include "studio/shell/shell.h"

#include "tests/studio/shell/shell_fixture.h"
#include "tests/support/support.h"

#include "runtime/state.h"
#include "runtime/window/registry.h"
#include "runtime/window/theme.h"

#include "imgui_internal.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

class SettingsPage : public ShellTest {
protected:
    // Two frames, so the registries hold a whole frame of the panel.
    void show(void (*panel)()) {
        run_ui_frame_registered(window(), panel);
        run_ui_frame_registered(window(), panel);
    }
    bool tap(void (*panel)(), std::string_view label) {
        show(panel);
        return tap_label(window(), panel, label);
    }
    static tarq::Rect rect_of(std::string_view label) {
        std::optional<tarq::Rect> rect = tarq::label_find(label, 1, "");
        EXPECT_TRUE(rect) << label;
        return rect.value_or(tarq::Rect{});
    }
    fs::path settings_file() const { return workspace().at(".tarq/settings.txt"); }
    // The settings file as the previous run left it, dated a day back, so that a rewrite shows.
    fs::path write_settings(const std::string& text) const {
        fs::path file = workspace().write(".tarq/settings.txt", text);
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24));
        return file;
    }
    // The window fill the style in use draws with, as 8-bit channels.
    tarq::Rgba window_fill() {
        const ImVec4 fill = window().context().Style.Colors[ImGuiCol_WindowBg];
        auto channel = [](float c) { return std::uint8_t(c * 255 + 0.5f); };
        return {channel(fill.x), channel(fill.y), channel(fill.z), channel(fill.w)};
    }

    ScriptedRegistries m_scripted;
};

// ---- the page ----

TEST_F(SettingsPage, StacksTheCardsInTheirOrderInTheCentredColumn) {
    sign_in("ada@example.org");
    show(settings_panel_draw);
    // A clickable item of each card, from the top.
    const float keys = rect_of("Save keys").min_y, mcp = rect_of("Add MCP server").min_y,
                saving = rect_of("Auto-save").min_y, look = rect_of("Dark").min_y,
                license = rect_of("View License & Royalties").min_y, account = rect_of("Back to the editor").min_y;
    EXPECT_LT(keys, mcp);
    EXPECT_LT(mcp, saving);
    EXPECT_LT(saving, look);
    EXPECT_LT(look, license);
    EXPECT_LT(license, account);
    // Above Save keys: 30 points of space, the heading (22) and the account line (14), 10 points of
    // space, the card's margin (12) and its title (14).
    EXPECT_GT(keys, 30 + (22 + 14) + 10 + 12 + 14);
}

TEST_F(SettingsPage, TheColumnIs560PointsNarrowedToTheCentre) {
    struct Case {
        float window_width;
        float column_left;
    } cases[] = {{1440, (1440 - 560) / 2}, {500, 12}}; // 500 less 24 wide
    sign_in("ada@example.org");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window_width);
        window().set_screen_size(ImVec2(c.window_width, 900));
        show(settings_panel_draw);
        // The card's margin of 12 lies between the column's edge and the button.
        EXPECT_NEAR(rect_of("Back to the editor").min_x, c.column_left + 12, 1);
    }
}

// ---- appearance ----

TEST_F(SettingsPage, TheFirstRunShowsDarkAndWritesNothing) {
    ASSERT_TRUE(tap(appearance_card_draw, "Dark"));
    EXPECT_EQ(state_get("theme.name"), "");
    EXPECT_FALSE(tarq::theme_light());
    EXPECT_FALSE(fs::exists(fs::path(workspace().root()) / ".tarq"));
}

TEST_F(SettingsPage, LightIsSavedAndShownAtOnceAndDarkTakesItBack) {
    ASSERT_TRUE(tap(appearance_card_draw, "Light"));
    EXPECT_EQ(state_get("theme.name"), "Light");
    EXPECT_TRUE(tarq::theme_light());
    EXPECT_EQ(window_fill(), tarq::palette::kBackground.light);
    EXPECT_EQ(read_file(settings_file()), "theme=Light\n");

    ASSERT_TRUE(tap(appearance_card_draw, "Dark"));
    EXPECT_EQ(state_get("theme.name"), "Dark");
    EXPECT_FALSE(tarq::theme_light());
    EXPECT_EQ(window_fill(), tarq::palette::kBackground.dark);
    EXPECT_EQ(read_file(settings_file()), "theme=Dark\n");
}

TEST_F(SettingsPage, TheSelectedOptionLeavesTheFileAlone) {
    // Not in the order a rewrite gives, so a rewrite would change the bytes too.
    const std::string text = "theme=Light\nautosave=off\n";
    const fs::path file = write_settings(text);
    const auto written = fs::last_write_time(file);
    state_set("theme.name", setting_get("theme"));
    ASSERT_TRUE(tap(appearance_card_draw, "Light"));
    EXPECT_EQ(read_file(file), text);
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_EQ(state_get("theme.name"), "Light");
}

TEST_F(SettingsPage, AHandEditedLowerCaseDarkMatchesNeitherOption) {
    struct Case {
        const char* option;
        bool light;
    } cases[] = {{"Dark", false}, {"Light", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        write_settings("theme=dark\n");
        state_set("set.loaded", "");
        state_set("theme.name", setting_get("theme"));
        ASSERT_EQ(state_get("theme.name"), "dark");
        ASSERT_TRUE(tap(appearance_card_draw, c.option));
        EXPECT_EQ(state_get("theme.name"), c.option);
        EXPECT_EQ(tarq::theme_light(), c.light);
        EXPECT_EQ(read_file(settings_file()), std::string("theme=") + c.option + "\n");
    }
}

} // namespace
