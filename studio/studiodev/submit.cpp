// Submitting a change of Studio: the dialog that asks the developer to confirm it.
#include "studio/studiodev/studiodev.h"

#include "runtime/state.h"

namespace studio {

using namespace tarq;

void studio_submit_dialog_open(std::string_view description) {
    state_set("dialog", "se-submit");
    state_set("dialog.text", text_trim(description));
}

} // namespace studio
