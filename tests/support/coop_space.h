#pragma once
// A Co-Op space made at a local Core as its members ask for it: the first address creates it with
// the second invited, the second accepts. Signed in this process, so the binary links Studio and
// the Core must be process_local_core() (Studio reads the Core's address once per process).
#include "studio/account/core.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <string>

namespace tarq::testing {

// The new space's id; "" when the Core refused.
inline std::string make_coop_space(LocalCore& core, const std::string& owner, const std::string& member,
                                   const std::string& name) {
    TempWorkspace ws;
    auto as = [&](const std::string& email) {
        keychain_reset_for_tests();
        state_set("core.token", "");
        if (!email.empty())
            keychain_set("device", core.device_record(email));
    };
    core.device_record(member); // the account, so that the invitation finds it
    as(owner);
    const Text made = studio::core_post("/v1/space/create", "{" + json_pair("name", name) + ",\"members\":[" +
                                                                json_quote(member) + "]}");
    const std::string id = json_string_or(made, "space", "");
    as(member);
    studio::core_post("/v1/space/accept", "{" + json_pair("space", id) + "}");
    as("");
    return id;
}

} // namespace tarq::testing
