#pragma once
// The endpoint groups of the local Core; each file registers its own.

namespace localcore {

class Core;

void add_session_endpoints(Core& core);
void add_terms_endpoints(Core& core);
void add_version_endpoints(Core& core);

} // namespace localcore
