// The terms panels: the terms screen (the short accept card, or the full terms with the accept
// buttons), the accepted terms of the centre view "license" and the settings card that opens them.
// Drawn every frame from the stored document and the terms keys; what the user pressed is carried
// out once the panel is drawn.
// Sections: shared pieces · the terms screen · the accepted terms · the settings card
#include "studio/account/account.h"

#include "studio/account/royalties.h"

#include "runtime/json.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

enum class TermsAction { None, Accept, Decline, ShowFull, Back, Mail, Close };

void gap(float points) { current_ui().add_space(points); }

// ---- shared pieces ----

void terms_title_draw() {
    row_start();
    heading(terms_text_get("terms.title"));
    if (terms_text_get("terms.status") == "draft")
        badge("Draft");
    row_end();
}

void terms_points_draw() {
    caption("The short version");
    const Text doc = state_get("terms.doc");
    if (doc.empty() || !json_valid(doc) || json_kind(doc, "terms.points") != "array")
        return;
    // A string item shows its text; any other item its JSON text (a number as the number).
    for (const Text& item : json_texts(doc, "terms.points")) {
        label(icon("check") + "  " + json_text_or(item, "", ""));
        gap(2);
    }
}

// The full text, shared by the terms screen and the accepted terms.
void terms_sections_draw() {
    logo(48);
    gap(6);
    terms_title_draw();
    label_dim(terms_text_get("terms.intro"));
    gap(12);
    card(terms_points_draw);
    gap(12);
    card(royalty_chart_draw);
    gap(12);
    card(royalty_examples_draw);
    gap(14);
}

// The sentence of the latest failed Accept, above the buttons.
void terms_message_draw() {
    const Text message = state_get("terms.msg");
    if (message.empty())
        return;
    label_dim(message);
    gap(6);
}

void act(TermsAction action) {
    switch (action) {
    case TermsAction::None: break;
    case TermsAction::Accept: terms_accept(); break;
    case TermsAction::Decline: terms_decline(); break;
    case TermsAction::ShowFull: state_set("terms.full", "1"); break;
    case TermsAction::Back: state_set("terms.full", ""); break;
    case TermsAction::Mail: royalties_mail(); break;
    case TermsAction::Close: state_set("view", "settings"); break;
    }
}

// ---- the terms screen ----

void terms_accept_card_draw(TermsAction& action) {
    logo(40);
    gap(6);
    terms_title_draw();
    gap(4);
    label("Tarq is free to build with, at your own risk. If your Tarq software earns or saves your business more than "
          + money_short(terms_number_get("terms.free_under")) + " a year, royalties apply.");
    gap(10);
    terms_message_draw();
    row_start();
    if (button_primary(icon("check") + "  Accept"))
        action = TermsAction::Accept;
    if (button("Decline"))
        action = TermsAction::Decline;
    row_start_tall();
    if (button("See full terms"))
        action = TermsAction::ShowFull;
    row_end();
    row_end();
    gap(6);
    label_small(icon("lock") + "  Version " + terms_text_get("terms.version")
                + " \xC2\xB7 your choice is recorded with the date and time");
}

void terms_full_draw(TermsAction& action) {
    terms_sections_draw();
    terms_message_draw();
    row_start();
    if (button_primary(icon("check") + "  Accept"))
        action = TermsAction::Accept;
    if (button("Decline"))
        action = TermsAction::Decline;
    if (button("Back"))
        action = TermsAction::Back;
    row_start_tall();
    if (button(icon("envelope") + "  Ask about royalties"))
        action = TermsAction::Mail;
    row_end();
    row_end();
    gap(8);
    label_small(icon("lock") + "  Terms version " + terms_text_get("terms.version") + " \xC2\xB7 updated "
                + terms_text_get("terms.updated") + ". Your choice is recorded with the date and time.");
}

void terms_screen_draw() {
    const bool full = state_get("terms.full") == "1";
    TermsAction action = TermsAction::None;
    if (full) {
        gap(40);
        column_centered(620, [&] { terms_full_draw(action); });
    } else {
        gap(140);
        column_centered(440, [&] { card([&] { terms_accept_card_draw(action); }); });
    }
    gap(40);
    act(action);
}

// ---- the accepted terms ----

void terms_accepted_draw(TermsAction& action) {
    terms_sections_draw();
    row_start();
    if (button(icon("x") + "  Close"))
        action = TermsAction::Close;
    row_start_tall();
    if (button(icon("envelope") + "  Ask about royalties"))
        action = TermsAction::Mail;
    row_end();
    row_end();
    gap(8);
    label_small("You accepted version " + terms_text_get("terms.version")
                + ". If the terms change, you'll be asked to accept the new version.");
}

} // namespace

void terms_scroll_draw() { scroll("terms-scroll", terms_screen_draw); }

void terms_accepted_panel_draw() {
    TermsAction action = TermsAction::None;
    gap(30);
    column_centered(620, [&] { terms_accepted_draw(action); });
    gap(40);
    act(action);
}

// ---- the settings card ----

void license_row_draw() {
    label(icon("receipt") + "  License & Royalties");
    label_small("The Tarq terms you accepted, with the royalty chart.");
    gap(4);
    const bool view = button("View License & Royalties");
    // Whatever went wrong, the page and the document shown before stay.
    if (view && !terms_view_open())
        toast("Can't reach Tarq right now — try again in a moment");
}

} // namespace studio
