// The middle of the main screen: one of the five pages in its scroll area, or the output panel under
// the editor.
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "studio/account/account.h"
#include "studio/coop/coop.h"
#include "studio/projects/projects.h"
#include "studio/publish/publish.h"

#include "runtime/state.h"
#include "runtime/window/panels.h"

namespace studio {

using namespace tarq;

namespace {

// Each page panel draws its own spacing and centred column inside the scroll area.
struct Page {
    std::string_view scroll_name;
    void (*body)();
};

Page page_of(CentreView view) {
    switch (view) {
    case CentreView::Settings: return {"settings-page", settings_panel_draw};
    case CentreView::License: return {"terms-view", terms_accepted_panel_draw};
    case CentreView::Publish: return {"publish-page", versions_panel_draw};
    case CentreView::PublishLicense: return {"pl-page", publish_license_panel_draw};
    case CentreView::Coop: return {"coop-page", coop_panel_draw};
    case CentreView::Editor: break;
    }
    return {};
}

} // namespace

void centre_view_draw() {
    const CentreView view = centre_view_named(state_get("view"));
    if (view != CentreView::Editor) {
        const Page page = page_of(view);
        scroll(page.scroll_name, page.body);
        return;
    }
    bottom_panel("output", 190, output_panel_draw);
    center_panel(editor_area_draw);
}

} // namespace studio
