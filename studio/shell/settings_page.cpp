// The settings page: one column of cards, each area's settings in its own card, and the Appearance
// card, which is the shell's own.
#include "studio/shell/shell.h"

#include "studio/account/account.h"
#include "studio/ai/ai.h"
#include "studio/projects/projects.h"

#include "runtime/state.h"
#include "runtime/unicode.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/panels.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

void gap(float points) { current_ui().add_space(points); }

// In the page's order. A card whose area is not built yet still takes its space and its frame.
constexpr void (*s_cards[])() = {
    settings_ai_keys_draw, // keys
    settings_mcp_draw,     // mcp
    saving_card_draw,      // files
    appearance_card_draw,  // look
    license_row_draw,      // license
    account_card_draw,     // account
};

} // namespace

void settings_panel_draw() {
    gap(30);
    column_centered(560, settings_page_draw);
    gap(40);
}

void settings_page_draw() {
    heading("Settings");
    label_dim("Signed in as " + device_field("email"));
    for (auto* body : s_cards) {
        gap(10);
        card(body);
    }
}

void appearance_card_draw() {
    label(icon("sun") + "  Appearance");
    Text current = state_get("theme.name");
    if (current.empty())
        current = "Dark";
    // A hand-edited "dark" matches neither option, so either click is a change and gets saved.
    const Text chosen = segmented({"Dark", "Light"}, current);
    if (chosen == current)
        return;
    state_set("theme.name", chosen);
    setting_set("theme", chosen);
    theme_set(text_lower(chosen) == "light" ? "light" : "dark");
}

} // namespace studio
