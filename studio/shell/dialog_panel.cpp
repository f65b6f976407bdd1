// The modal dialog's window: drawn last on the main screen, over the panels, for the kind in "dialog".
#include "studio/shell/dialog.h"
#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/window/inputs.h"
#include "runtime/window/shortcut.h"
#include "runtime/window/widgets.h"

#include <string>

namespace studio {

using namespace tarq;

DialogChoice dialog_text_input(std::string_view title, std::string_view prompt) {
    std::string buffer = state_get_or("dialog.text", "");
    // Taken before the body draws: the body lets a click on OK win over Escape, and the field would
    // undo the typing on Escape.
    const bool escape = shortcut("escape");
    DialogAnswer answer = DialogAnswer::None;
    dialog_window(title, 360, [&] { answer = text_dialog_body(prompt, buffer); });
    state_set("dialog.text", buffer);
    if (escape)
        return DialogChoice::Cancel;
    return answer == DialogAnswer::Ok ? DialogChoice::Ok
         : answer == DialogAnswer::Cancel ? DialogChoice::Cancel
                                          : DialogChoice::None;
}

void dialog_draw() {
    // Any other word in "dialog" stays there, drawing nothing, until an opener writes a kind.
    const std::optional<DialogKind> kind = dialog_kind_named(state_get("dialog"));
    if (!kind)
        return;
    const DialogTexts texts = dialog_texts(*kind);
    dialog_decide(*kind, dialog_text_input(texts.title, texts.prompt));
}

} // namespace studio
