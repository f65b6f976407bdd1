// Studio's per-frame function: boot, the screen, and at most one message box over it. The frame host
// has already made the central panel the current Ui and closes whatever rows are left open when it
// returns.
#include "studio/shell/frame.h"
#include "studio/shell/shell.h"

#include "studio/account/account.h"
#include "studio/studiodev/studiodev.h"

#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/panels.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

StudioScreen screen_named(std::string_view screen) {
    if (screen == "signin")
        return StudioScreen::Signin;
    if (screen == "terms")
        return StudioScreen::Terms;
    return StudioScreen::Main;
}

// ---- message boxes ----

MessageBox message_box_due() {
    // The order is the priority: with both "popup" and "notice.open" set, the thank-you shows
    // first, and once its OK clears "popup" the next frame finds the notice due.
    if (!state_get("popup").empty())
        return MessageBox::ThankYou;
    if (!state_get("notice.open").empty())
        return MessageBox::Notice;
    if (!state_get("se.alert").empty() && dev_mode_active())
        return MessageBox::Alert;
    if (!state_get("se.histpop").empty() && dev_mode_active())
        return MessageBox::History;
    return MessageBox::None;
}

MessageBoxTexts message_box_texts(MessageBox box) {
    switch (box) {
    // The key's value is the message itself, so clearing it both closes the box and drops its
    // text; the alert works the same way.
    case MessageBox::ThankYou: return {icon("star") + "  Thank you!", state_get("popup")};
    case MessageBox::Notice:
        // Nothing here copies the prompt: the wording relies on whatever set "notice.open" having
        // done so already.
        return {icon("star") + "  " + state_get("notice.title"),
                state_get("notice.text")
                    + "\n\nA ready-made prompt for your AI is now copied. Paste it into your AI chat to rebuild "
                      "your apps and check that everything still works the same:\n\n"
                    + state_get("notice.prompt")};
    case MessageBox::Alert: return {icon("bell") + "  Tarq Studio changed", state_get("se.alert")};
    // "se.histpop" is just a flag here; its value is not shown, and the text is built afresh on
    // each frame.
    case MessageBox::History: return {icon("list") + "  Studio's history", studio_history_text()};
    case MessageBox::None: break;
    }
    return {};
}

void message_box_ok(MessageBox box) {
    switch (box) {
    case MessageBox::ThankYou: state_set("popup", ""); break;
    case MessageBox::Notice:
        state_set("notice.open", "");
        // Must run before "notice.ver" is cleared, or an empty version would be recorded as seen.
        setting_set("notice.seen", state_get("notice.ver"));
        state_set("notice.ver", "");
        break;
    case MessageBox::Alert: state_set("se.alert", ""); break;
    case MessageBox::History: state_set("se.histpop", ""); break;
    case MessageBox::None: break;
    }
}

// ---- the frame ----

void frame() {
    update_note_show();
    // Boot writes "screen" itself, so this frame already draws the screen it chose.
    if (state_get("boot").empty())
        studio_boot();
    // The background steps sit inside main_screen_draw, so a frame on the sign-in or terms screen
    // does not run them from here.
    switch (screen_named(state_get("screen"))) {
    case StudioScreen::Signin: center_panel(signin_panel_draw); break;
    case StudioScreen::Terms: center_panel(terms_scroll_draw); break;
    case StudioScreen::Main: main_screen_draw(); break;
    }
    // Asked after the screen has drawn, so a key set by a step or click in this frame shows its
    // box at once.
    if (const MessageBox box = message_box_due(); box != MessageBox::None) {
        const MessageBoxTexts texts = message_box_texts(box);
        if (message_box(texts.title, texts.text))
            message_box_ok(box);
    }
}

} // namespace studio
