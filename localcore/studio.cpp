// Studio's own endpoints: "/v1/studio/role", the account's role for Studio itself ("user" unless a
// test set another), "/v1/studio/apps", the official apps listed for developers (none unless a test
// set them), and "/v1/studio/submit", a developer's change of Studio taken in.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

namespace localcore {

namespace {

// "" when the member at `path` is an object whose every member is a string, else why not.
std::string strings_object_fault(tarq::JsonDoc& doc, const std::string& text, const char* path) {
    const auto object = tarq::json_index_lookup(doc, text, path);
    if (!object || doc.nodes[*object].code() != tarq::JsonCode::Object)
        return std::string("the submission's \"") + path + "\" must be an object";
    tarq::JsonMemberIter it = tarq::json_members(doc, text, *object);
    while (auto member = tarq::json_members_next(it))
        if (doc.nodes[member->second].code() != tarq::JsonCode::String)
            return std::string("every member of the submission's \"") + path + "\" must be a string";
    return "";
}

// "" for {"files":{name:text},"assets":{name:base64},"base":text,"description":text}, else why not.
std::string submission_fault(const std::string& body) {
    tarq::JsonDoc doc = tarq::json_open(body);
    if (!doc.valid() || doc.nodes.front().code() != tarq::JsonCode::Object)
        return "a submission is a JSON object";
    for (const char* path : {"files", "assets"})
        if (std::string why = strings_object_fault(doc, body, path); !why.empty())
            return why;
    for (const char* path : {"base", "description"}) {
        const auto node = tarq::json_index_lookup(doc, body, path);
        if (!node || doc.nodes[*node].code() != tarq::JsonCode::String)
            return std::string("the submission's \"") + path + "\" must be a string";
    }
    return "";
}

std::string role_of(Core& core, const std::string& email) {
    const Record* role = core.store().find("roles", email);
    return role && !role->empty() ? role->front() : "user";
}

} // namespace

// Table "roles": e-mail address -> {role}. Table "studio_apps": "list" -> {the "apps" array as sent}.
void add_studio_endpoints(Core& core) {
    core.add_signed("/v1/studio/role", [](Core& core, const Request& request) -> Reply {
        return {200, "{" + tarq::json_pair("role", role_of(core, request.email)) + "}"};
    });
    // Only developers and the owner see the list; everyone else gets an empty one.
    core.add_signed("/v1/studio/apps", [](Core& core, const Request& request) -> Reply {
        const std::string role = role_of(core, request.email);
        const Record* apps = core.store().find("studio_apps", "list");
        const bool listed = (role == "developer" || role == "owner") && apps && !apps->empty();
        return {200, "{\"apps\":" + (listed ? apps->front() : std::string("[]")) + "}"};
    });
    // The checks and the owner's approval are not run here: a well-formed submission is taken in.
    core.add_signed("/v1/studio/submit", [](Core&, const Request& request) -> Reply {
        if (std::string why = submission_fault(request.body); !why.empty())
            return error_reply(400, why);
        return {200, "{" + tarq::json_pair("id", "sub-" + tarq::hex_lower(tarq::random_bytes(6))) + ","
                         + tarq::json_pair("message", "Your change is in: the Tarq Core checks it now, and then it "
                                                      "waits for the owner's approval.") + "}"};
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
    // {"apps":[…]}: the list "/v1/studio/apps" gives developers from now on, items as sent.
    core.add_test("/test/studio_apps", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "apps") != "array")
            return error_reply(400, "studio_apps needs an \"apps\" array");
        if (std::string why = core.store().put("studio_apps", "list", {tarq::json_text(request.body, "apps")});
            !why.empty())
            return error_reply(500, "the local Core could not keep the apps: " + why);
        return {};
    });
}

} // namespace localcore
