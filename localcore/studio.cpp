// Studio's own endpoints: "/v1/studio/role", the account's role for Studio itself ("user" unless a
// test set another); "/v1/studio/apps", the official apps listed for developers (none unless a test
// set them); "/v1/studio/source", the live Studio's source; "/v1/studio/submit", a developer's change
// of Studio taken in; "/v1/studio/status", the course of one submission.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <algorithm>

namespace localcore {

namespace {

// Tables: "studio_source": "bundle" -> {answer JSON}; "studio_script": "next" -> {script JSON};
// "submissions": id -> {email, submission body, script JSON, steps taken}.

// A one-pixel PNG, the source's picture.
constexpr const char* kLogoPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

std::string default_source(Core& core) {
    const std::string main_tq = "# Tarq Studio: the window.\nfn main():\n    print(\"Tarq Studio\")\n";
    const std::string ai_tq = "# The assistant.\nfn ask(text):\n    return text\n";
    return "{\"files\":[{" + tarq::json_pair("name", "main.tq") + "," + tarq::json_pair("text", main_tq) + "},{"
        + tarq::json_pair("name", "ai.tq") + "," + tarq::json_pair("text", ai_tq) + "}],\"assets\":[{"
        + tarq::json_pair("name", "assets/logo.png") + "," + tarq::json_pair("b64", kLogoPng) + "}],"
        + tarq::json_pair("base", "b1") + "," + tarq::json_pair("version", studio_version(core)) + "}";
}

// The version after v: its last dotted number one higher.
std::string next_version(const std::string& v) {
    const auto dot = v.rfind('.');
    const std::string head = dot == std::string::npos ? "" : v.substr(0, dot + 1);
    const std::string last = dot == std::string::npos ? v : v.substr(dot + 1);
    long number = 0;
    try {
        number = std::stol(last);
    } catch (...) {
    }
    return head + std::to_string(number + 1);
}

std::string default_script(Core& core) {
    return "[{\"state\":\"checking\",\"note\":\"safety scan\"},{\"state\":\"checking\",\"note\":\"a full "
           "Tarq check\"},{\"state\":\"pending\",\"note\":\"waiting for the owner\"},{\"state\":\"accepted\","
        + tarq::json_pair("version", next_version(studio_version(core))) + "}]";
}

std::string stored(Core& core, const char* table, const char* key) {
    const Record* record = core.store().find(table, key);
    return record && !record->empty() ? record->front() : "";
}

Reply kept_or_fault(const std::string& why) {
    return why.empty() ? Reply{} : error_reply(500, "the local Core could not keep it: " + why);
}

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
        const std::string apps = stored(core, "studio_apps", "list");
        const bool listed = (role == "developer" || role == "owner") && !apps.empty();
        return {200, "{\"apps\":" + (listed ? apps : std::string("[]")) + "}"};
    });
    core.add_signed("/v1/studio/source", [](Core& core, const Request&) -> Reply {
        const std::string bundle = stored(core, "studio_source", "bundle");
        return {200, bundle.empty() ? default_source(core) : bundle};
    });
    // The checks and the owner's approval are not run here: a well-formed submission is taken in and
    // follows its script (the test's, else checking twice, pending, accepted as the next version).
    core.add_signed("/v1/studio/submit", [](Core& core, const Request& request) -> Reply {
        if (std::string why = submission_fault(request.body); !why.empty())
            return error_reply(400, why);
        const std::string id = "sub-" + tarq::hex_lower(tarq::random_bytes(6));
        std::string script = stored(core, "studio_script", "next");
        if (script.empty())
            script = default_script(core);
        if (std::string why = core.store().put("submissions", id, {request.email, request.body, script, "0"});
            !why.empty())
            return error_reply(500, "the local Core could not keep the submission: " + why);
        return {200, "{" + tarq::json_pair("id", id) + ","
                         + tarq::json_pair("message", "Your change is in: the Tarq Core checks it now, and then it "
                                                      "waits for the owner's approval.") + "}"};
    });
    // {"id"}: the next step of that submission's script, its last one again once all were given.
    core.add_signed("/v1/studio/status", [](Core& core, const Request& request) -> Reply {
        const std::string id = string_member(request.body, "id");
        const Record* found = core.store().find("submissions", id);
        if (id.empty() || !found || found->size() != 4 || (*found)[0] != request.email)
            return error_reply(404, "no such submission");
        Record submission = *found;
        const std::string& script = submission[2];
        const std::int64_t steps = tarq::json_len(script, "");
        std::int64_t step = 0;
        try {
            step = std::stoll(submission[3]);
        } catch (...) {
        }
        if (steps == 0)
            return error_reply(500, "that submission's script is empty");
        const std::string answer = tarq::json_text(script, "[" + std::to_string(std::min(step, steps - 1)) + "]");
        // The first time a submission is accepted it becomes a release of Studio's history.
        if (step < steps && tarq::json_valid(answer) && tarq::json_kind(answer, "state") == "string"
            && tarq::json_text(answer, "state") == "accepted")
            add_release(core, tarq::json_kind(answer, "version") == "string" ? tarq::json_text(answer, "version") : "",
                        string_member(submission[1], "description"), submission[0]);
        submission[3] = std::to_string(step + 1);
        if (std::string why = core.store().put("submissions", id, std::move(submission)); !why.empty())
            return error_reply(500, "the local Core could not keep the submission: " + why);
        return {200, answer};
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
        return kept_or_fault(core.store().put("studio_apps", "list", {tarq::json_text(request.body, "apps")}));
    });
    // A JSON object: what "/v1/studio/source" answers from now on, as it stands; {} gives the
    // built-in source back.
    core.add_test("/test/studio_source", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "") != "object")
            return error_reply(400, "studio_source needs a JSON object");
        if (tarq::json_len(request.body, "") == 0)
            return kept_or_fault(core.store().erase("studio_source", "bundle"));
        return kept_or_fault(core.store().put("studio_source", "bundle", {request.body}));
    });
    // {"script":[status answers], "id"?}: the course of that submission from its next status
    // request on, or of every later submission without an id; an empty array restores the default.
    core.add_test("/test/studio_script", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "script") != "array")
            return error_reply(400, "studio_script needs a script array");
        std::string script = tarq::json_text(request.body, "script");
        const std::string id = string_member(request.body, "id");
        if (id.empty()) {
            if (tarq::json_len(script, "") == 0)
                return kept_or_fault(core.store().erase("studio_script", "next"));
            return kept_or_fault(core.store().put("studio_script", "next", {script}));
        }
        const Record* found = core.store().find("submissions", id);
        if (!found || found->size() != 4)
            return error_reply(404, "no such submission");
        if (tarq::json_len(script, "") == 0)
            script = default_script(core);
        return kept_or_fault(core.store().put("submissions", id, {(*found)[0], (*found)[1], script, "0"}));
    });
    // {"submissions":[{"id","email","submission"}]}: every submission taken in, by id.
    core.add_test("/test/studio_submissions", [](Core& core, const Request&) -> Reply {
        std::string items;
        for (const auto& [id, record] : core.store().table("submissions")) {
            if (record.size() != 4)
                continue;
            items += (items.empty() ? "{" : ",{") + tarq::json_pair("id", id) + "," + tarq::json_pair("email", record[0])
                + ",\"submission\":" + record[1] + "}";
        }
        return {200, "{\"submissions\":[" + items + "]}"};
    });
}

} // namespace localcore
