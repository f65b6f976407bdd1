// The settings page's "Saving" card: where projects live, and autosave or manual saving.
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/paths.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {
using namespace tarq;

// Shows the autosave setting as a two-way choice, writes it back when the user picks the other
// side, and words the hint below to match.
void saving_card_draw() {
    label(icon("save") + "  Saving");
    label_small("Projects live in your Desktop folder: " + workspace_root());
    current_ui().add_space(4);
    const Text shown = autosave_on() ? "Auto-save" : "Manual";
    const Text picked = segmented({"Auto-save", "Manual"}, shown);
    // The choice is answered every frame, so this test keeps the setting from being written each
    // time; an unset one shows as "Auto-save" and stays unset.
    if (picked != shown)
        setting_set("autosave", picked == "Auto-save" ? "on" : "off");
    label_dim(autosave_on() ? "Every edit goes to the Desktop folder right away, and changes made there show up here."
                            : "Edits stay in Studio until you press Save & refresh (circle arrow, top bar) or Cmd+S.");
}

} // namespace studio
