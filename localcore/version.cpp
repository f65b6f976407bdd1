// "/v1/version": the Tarq version this Core speaks.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/json.h"

namespace localcore {

void add_version_endpoints(Core& core) {
    core.add_signed("/v1/version", [](Core&, const Request&) -> Reply {
        return {200, "{" + tarq::json_pair("tarq", "0.9.2") + "}"};
    });
}

} // namespace localcore
