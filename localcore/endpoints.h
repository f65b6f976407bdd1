#pragma once
// The endpoint families of the local Core, one file each. A family's add_<family>_endpoints
// registers its paths with Core::add_signed, add_unsigned and add_test, and keeps its records
// through core.store(); add_endpoints, the one list of families, calls each once.

#include <string>

namespace localcore {

class Core;

// Every family below, in order; called once by each Core as it is made.
void add_endpoints(Core& core);

void add_session_endpoints(Core& core);
void add_terms_endpoints(Core& core);
void add_publish_license_endpoints(Core& core);
void add_version_endpoints(Core& core);
void add_check_endpoints(Core& core);
void add_compile_endpoints(Core& core);
void add_signin_endpoints(Core& core);
void add_advances_endpoints(Core& core);
void add_studio_endpoints(Core& core);
void add_guide_endpoints(Core& core);
void add_google_endpoints(Core& core);
void add_advance_endpoints(Core& core);
void add_spaces_endpoints(Core& core);
void add_relay_endpoints(Core& core);
void add_studio_dev_endpoints(Core& core);

// The newest Studio, as "/v1/version" names it (a test may have set another). Under the Core's lock.
std::string studio_version(Core& core);
// One more release of Studio's history, live from now on, dated now. Under the Core's lock.
void add_release(Core& core, const std::string& version, const std::string& description, const std::string& who);

} // namespace localcore
