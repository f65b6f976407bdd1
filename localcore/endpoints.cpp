// The one list of the local Core's endpoint families.
#include "localcore/endpoints.h"

namespace localcore {

// Hands the Core being made to one family after another, so each can register its paths; a family
// declared in the header but not called here would answer nothing.
void add_endpoints(Core& core) {
    add_session_endpoints(core);
    add_terms_endpoints(core);
    add_publish_license_endpoints(core);
    add_version_endpoints(core);
    add_check_endpoints(core);
    add_compile_endpoints(core);
    add_signin_endpoints(core);
    add_advances_endpoints(core);
    add_studio_endpoints(core);
    add_guide_endpoints(core);
    // Each call makes fresh Google state, shared by that family's handlers, so two Cores never see
    // each other's codes.
    add_google_endpoints(core);
    add_advance_endpoints(core);
    add_spaces_endpoints(core);
    add_studio_dev_endpoints(core);
    add_relay_endpoints(core);
}

} // namespace localcore
