// "/v1/studio/role": the account's role for Studio itself, "user" unless a test set another.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/json.h"

namespace localcore {

// Table "roles": e-mail address -> {role}.
void add_studio_endpoints(Core& core) {
    core.add_signed("/v1/studio/role", [](Core& core, const Request& request) -> Reply {
        const Record* role = core.store().find("roles", request.email);
        return {200, "{" + tarq::json_pair("role", role && !role->empty() ? role->front() : "user") + "}"};
    });
    // {"email","role"}: that account's role from now on.
    core.add_test("/test/role", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "email") != "string"
            || tarq::json_kind(request.body, "role") != "string")
            return error_reply(400, "role needs an email and a role string");
        if (std::string why = core.store().put("roles", tarq::json_text(request.body, "email"),
                                               {tarq::json_text(request.body, "role")});
            !why.empty())
            return error_reply(500, "the local Core could not keep the role: " + why);
        return {};
    });
}

} // namespace localcore
