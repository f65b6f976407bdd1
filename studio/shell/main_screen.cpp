// The main screen. Its background steps and panels are not built yet: a heading in the centre.
#include "studio/shell/shell.h"

#include "runtime/window/panels.h"
#include "runtime/window/widgets.h"

namespace studio {

void main_screen_draw() {
    tarq::center_panel([] { tarq::heading("Tarq Studio"); });
}

} // namespace studio
