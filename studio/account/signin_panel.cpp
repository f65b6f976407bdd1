// The sign-in screen: logo, heading, the card of the current step, the latest message or the notice
// card for refused new accounts, and the footer. Drawn every frame from "signin.step" and "signin.msg";
// what the user pressed is carried out once the page is drawn.
#include "studio/account/account.h"

#include "studio/shell/shell.h"

#include "runtime/platform/launcher.h"
#include "runtime/state.h"
#include "runtime/url.h"
#include "runtime/window/icons.h"
#include "runtime/window/inputs.h"
#include "runtime/window/panels.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {

// Draws one sign-in page per frame and turns at most one button press into a call. The page
// function reads the step and message from the shared state, and the step picks which card is
// drawn. The card functions change nothing themselves: they write the pressed button into an
// action variable passed by reference. After the footer, act() maps that value to a sign-in call,
// a state change or a URL to open. Results therefore come back through the state keys and not
// through return values.
enum class SigninAction { None, GoogleBegin, EmailBegin, CodeSubmit, UseOtherEmail, CancelGoogle, JoinLine, AskInvite };

void gap(float points) { current_ui().add_space(points); }

const char* const s_web_domain = TARQ_WEB_DOMAIN;
const char* const s_contact_email = TARQ_CONTACT_EMAIL;

void signin_start_card_draw(SigninAction& action) {
    if (button_primary(icon("google") + "   Continue with Google"))
        action = SigninAction::GoogleBegin;
    gap(12);
    label_small("OR USE YOUR EMAIL");
    input("email address", "");
    gap(4);
    if (button(icon("envelope") + "  Email me a sign-in code"))
        action = SigninAction::EmailBegin;
}

void signin_wait_card_draw(SigninAction& action) {
    row_start();
    spinner();
    label("Finish signing in with Google in your browser…");
    row_end();
    if (button("Cancel"))
        action = SigninAction::CancelGoogle;
}

void signin_code_card_draw(SigninAction& action) {
    label(icon("envelope") + "  Check your email");
    label_dim("We sent a 6-digit code to " + state_get("signin.email") + ". It can take a minute — look in Junk/Spam too.");
    gap(6);
    input("6-digit code", "");
    gap(4);
    row_start();
    if (button_primary("Sign in"))
        action = SigninAction::CodeSubmit;
    if (button("Use a different email"))
        action = SigninAction::UseOtherEmail;
    row_end();
}

// The refusal is recognised by its wording, so this fragment must stay in step with the sentence
// put into "signin.msg". A reworded sentence would appear as a plain dim line without the card and
// its button.
bool is_full_day(std::string_view message) { return message.find("spots are taken") != std::string_view::npos; }

bool is_notice(std::string_view message) {
    return is_full_day(message) || message.find("invitation-only") != std::string_view::npos;
}

// Expects a message that passed is_notice(). Whatever is not the full-day refusal gets the
// invitation-only card, and a message holding both phrases counts as full-day because that test
// comes first.
void signin_why_card_draw(const Text& message, SigninAction& action) {
    if (is_full_day(message)) {
        label(icon("clock") + "  Today's new spots are taken");
        label_dim("Tarq lets a set number of new people in each day so it stays fast for everyone. Join the line on "
                  + Text(s_web_domain)
                  + " with this email and we'll write to you the moment your spot opens — usually within a day. Then "
                    "sign in here.");
        row_start();
        if (button_primary(icon("arrow-right") + "  Join the line at " + s_web_domain))
            action = SigninAction::JoinLine;
        row_end();
        return;
    }
    label(icon("lock") + "  Tarq is invitation-only right now");
    label_dim("New accounts are paused for the moment; everyone who already has an account can still sign in. Ask for "
              "an invite and we'll let you know.");
    row_start();
    if (button_primary(icon("envelope") + "  Ask for an invite"))
        action = SigninAction::AskInvite;
    row_end();
}

void act(SigninAction action) {
    switch (action) {
    case SigninAction::None:
        break;
    case SigninAction::GoogleBegin:
        signin_google_begin();
        break;
    case SigninAction::EmailBegin:
        signin_email_begin();
        break;
    case SigninAction::CodeSubmit:
        signin_code_submit();
        break;
    case SigninAction::UseOtherEmail:
        // An empty step matches neither "google" nor "code", so the next frame falls through to
        // the start card.
        state_set("signin.step", "");
        break;
    case SigninAction::CancelGoogle:
        signin_google_cancel();
        break;
    // Whether the browser or mail program opens is not looked at; the notice stays either way.
    case SigninAction::JoinLine:
        open_url("https://" + Text(s_web_domain) + "/#access");
        break;
    case SigninAction::AskInvite:
        // The subject is encoded because a space can't stand as it is in a URL; the address is
        // inserted unchanged.
        open_url("mailto:" + Text(s_contact_email) + "?subject=" + url_encode("Tarq Studio invite"));
        break;
    }
}

void signin_page_draw() {
    // Step and message are copied once, so the whole frame is drawn from the same values even if a
    // call further down changes the keys; such a change shows in the next frame.
    const Text step = state_get("signin.step");
    const Text message = state_get("signin.msg");
    SigninAction action = SigninAction::None;

    logo(56);
    gap(6);
    heading("Sign in to Tarq Studio");
    label_dim("Write fast, safe programs in Tarq — with Claude, GPT or Terminal AI at your side.");
    gap(18);
    if (step == "google") {
        // Runs in every frame of the Google step, before the waiting card, so receiving goes on
        // only while this page is being drawn.
        signin_google_receive();
        card([&] { signin_wait_card_draw(action); });
    } else if (step == "code") {
        card([&] { signin_code_card_draw(action); });
    } else {
        card([&] { signin_start_card_draw(action); });
    }
    gap(10);
    // A notice replaces the message line: a text with "spots are taken" draws the card alone, any
    // other non-empty text the dim line, and an empty one nothing.
    if (is_notice(message))
        card([&] { signin_why_card_draw(message, action); });
    else if (!message.empty())
        label_dim(message);
    gap(20);
    label_small(icon("lock") + "  No passwords are stored. Tarq Studio " + Text(studio_version())
                + " · terms and privacy at " + s_web_domain);

    // Comes last because an action may change the step.
    act(action);
}

} // namespace

void signin_panel_draw() {
    gap(90);
    column_centered(400, signin_page_draw);
}

} // namespace studio
