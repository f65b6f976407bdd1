// The page view of the open page. Until pages are drawn, the page's name stands in.
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/state.h"
#include "runtime/window/widgets.h"

namespace studio {
using namespace tarq;

void page_view_draw() { heading(file_name(tarq::state_get("file"))); }

} // namespace studio
