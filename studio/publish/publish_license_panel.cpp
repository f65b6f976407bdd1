// The publishing terms page of the centre view "plicense": title, points, the full text on request
// and the two answers. Drawn from "pl.doc" and the "pl." keys; what was pressed is done after drawing.
#include "studio/publish/publish.h"

#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

enum class LicenseAction { None, Accept, NotNow, ToggleFull };

void gap(float points) { current_ui().add_space(points); }

void publish_license_points_draw() {
    const Text doc = state_get("pl.doc");
    if (doc.empty() || !json_valid(doc) || json_kind(doc, "license.points") != "array")
        return;
    // "dot" is no name of the icon table: its fallback glyph marks each point.
    for (std::int64_t i = 0, n = json_len(doc, "license.points"); i < n; ++i) {
        label(icon("dot") + "  " + json_text(doc, "license.points[" + int_to_text(i) + "]"));
        gap(4);
    }
}

LicenseAction publish_license_page_draw() {
    LicenseAction action = LicenseAction::None;
    const bool full = state_get("pl.full") == "1";
    logo(40);
    gap(6);
    row_start();
    heading(publish_license_doc("license.title"));
    if (publish_license_doc("license.status") == "draft")
        badge("Draft");
    row_end();
    label_dim(publish_license_doc("license.intro"));
    gap(10);
    card(publish_license_points_draw);
    gap(10);
    if (full) {
        scroll_box(publish_license_doc("text"), 18);
        gap(8);
    }
    if (const Text message = state_get("pl.msg"); !message.empty()) {
        label_dim(message);
        gap(6);
    }
    row_start();
    if (button_primary(icon("check") + "  Accept & publish"))
        action = LicenseAction::Accept;
    if (button("Not now"))
        action = LicenseAction::NotNow;
    row_start_tall();
    if (button(full ? "Hide full text" : "See full text"))
        action = LicenseAction::ToggleFull;
    row_end();
    row_end();
    gap(6);
    label_small(icon("lock") + "  Version " + publish_license_doc("license.version") +
                " · your acceptance is recorded with the date and time");
    return action;
}

} // namespace

void publish_license_panel_draw() {
    LicenseAction action = LicenseAction::None;
    gap(30);
    column_centered(620, [&] { action = publish_license_page_draw(); });
    switch (action) {
    case LicenseAction::None: break;
    case LicenseAction::Accept: publish_license_accept(); break;
    case LicenseAction::NotNow: publish_license_not_now(); break;
    case LicenseAction::ToggleFull: state_set("pl.full", state_get("pl.full") == "1" ? "" : "1"); break;
    }
}

} // namespace studio
