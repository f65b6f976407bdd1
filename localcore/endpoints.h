#pragma once
// The endpoint groups of the local Core; each file registers its own.

namespace localcore {

class Core;

void add_session_endpoints(Core& core);

} // namespace localcore
