// "/v1/publish_license" and "/v1/publish_license/accept": the current publishing terms, whether the
// session's account has accepted them, and each acceptance with its time, kept through the store.
// Tests publish new versions, change the shown members and record acceptances through /test/.
// Sections: the document · acceptances · endpoints · the /test/ surface
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

namespace localcore {
namespace {

// ---- the document ----
// Table "publish_license_document", key "current": version, title, status, intro, the points as a
// JSON array, and the full text. Without a record the built-in document is current.

struct License {
    std::string version = "2026.1";
    std::string title = "Tarq Publishing License";
    std::string status = "current";
    std::string intro = "Publishing makes a version of your project live and installs it as an app.";
    std::string points = "[" + tarq::json_quote("You keep the rights to what you publish.") + "," +
                         tarq::json_quote("Published apps carry their app id.") + "," +
                         tarq::json_quote("Royalties follow the Tarq License & Royalties.") + "]";
    std::string text = "Tarq Publishing License\n\nThe full text of the terms for publishing with Tarq.\n";
};

License current_license(Core& core) {
    const Record* record = core.store().find("publish_license_document", "current");
    if (!record || record->size() != 6)
        return {};
    return {(*record)[0], (*record)[1], (*record)[2], (*record)[3], (*record)[4], (*record)[5]};
}

std::string put_license(Core& core, const License& license) {
    return core.store().put("publish_license_document", "current",
                            {license.version, license.title, license.status, license.intro, license.points, license.text});
}

// The identifier of the exact terms, which a client sends back when it accepts.
std::string hash_of(const License& license) {
    return tarq::hex_lower(tarq::sha256(license.version + "\n" + license.text));
}

// ---- acceptances ----
// Table "publish_license": e-mail address -> one JSON object {"version","text_hash","at"} per acceptance.

bool has_accepted(Core& core, const std::string& email, const License& license) {
    const Record* accepted = core.store().find("publish_license", email);
    if (!accepted)
        return false;
    for (const std::string& entry : *accepted)
        if (tarq::json_string_or(entry, "text_hash", "") == hash_of(license))
            return true;
    return false;
}

std::string record_acceptance(Core& core, const std::string& email, const License& license) {
    const Record* known = core.store().find("publish_license", email);
    Record accepted = known ? *known : Record{};
    accepted.push_back("{" + tarq::json_pair("version", license.version) + "," +
                       tarq::json_pair("text_hash", hash_of(license)) + ",\"at\":" + tarq::float_to_text(now(), 3) + "}");
    return core.store().put("publish_license", email, std::move(accepted));
}

Reply keep_failure(const std::string& why) {
    return error_reply(500, "the local Core could not keep the publishing terms: " + why);
}

} // namespace

void add_publish_license_endpoints(Core& core) {
    // ---- endpoints ----
    core.add_signed("/v1/publish_license", [](Core& core, const Request& request) -> Reply {
        const License license = current_license(core);
        if (has_accepted(core, request.email, license))
            return {200, "{\"accepted\":\"yes\"}"};
        return {200, "{\"accepted\":\"no\",\"license\":{" + tarq::json_pair("title", license.title) + "," +
                         tarq::json_pair("status", license.status) + "," + tarq::json_pair("intro", license.intro) +
                         ",\"points\":" + license.points + "," + tarq::json_pair("version", license.version) + "}," +
                         tarq::json_pair("text", license.text) + "," + tarq::json_pair("text_hash", hash_of(license)) + "}"};
    });
    // {"version","text_hash"}: accepted only when both name the current terms.
    core.add_signed("/v1/publish_license/accept", [](Core& core, const Request& request) -> Reply {
        const License license = current_license(core);
        if (string_member(request.body, "version") != license.version ||
            string_member(request.body, "text_hash") != hash_of(license))
            return error_reply(409, "These publishing terms are not the current ones.");
        if (std::string why = record_acceptance(core, request.email, license); !why.empty())
            return keep_failure(why);
        return {};
    });

    // ---- the /test/ surface ----
    // {"version"}: a new current version, accepted by nobody; its hash differs. Answers {"text_hash"}.
    core.add_test("/test/publish_license_publish", [](Core& core, const Request& request) -> Reply {
        License license = current_license(core);
        const std::string version = string_member(request.body, "version");
        if (version.empty() || version == license.version)
            return error_reply(400, "publish_license_publish needs a new version");
        license.version = version;
        if (std::string why = put_license(core, license); !why.empty())
            return keep_failure(why);
        return {200, "{" + tarq::json_pair("text_hash", hash_of(license)) + "}"};
    });
    // Any of {"title","status","intro","text"} (strings) and "points" (an array) replace those members.
    core.add_test("/test/publish_license_set", [](Core& core, const Request& request) -> Reply {
        const std::string& body = request.body;
        if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object")
            return error_reply(400, "publish_license_set takes an object of members");
        License license = current_license(core);
        for (auto [name, member] : {std::pair{"title", &license.title}, std::pair{"status", &license.status},
                                    std::pair{"intro", &license.intro}, std::pair{"text", &license.text}})
            if (tarq::json_kind(body, name) == "string")
                *member = tarq::json_text(body, name);
        if (tarq::json_kind(body, "points") == "array") {
            license.points = "[";
            for (const std::string& item : tarq::json_texts(body, "points"))
                license.points += (license.points.size() > 1 ? "," : "") + item;
            license.points += "]";
        }
        if (std::string why = put_license(core, license); !why.empty())
            return keep_failure(why);
        return {};
    });
    // {"email"}: that account has accepted the current terms.
    core.add_test("/test/publish_license_accept", [](Core& core, const Request& request) -> Reply {
        const std::string email = string_member(request.body, "email");
        if (email.empty())
            return error_reply(400, "publish_license_accept needs an email");
        if (std::string why = record_acceptance(core, email, current_license(core)); !why.empty())
            return keep_failure(why);
        return {};
    });
    // {"email"}: {"acceptances":[{"version","text_hash","at"},...]} of that account, oldest first.
    core.add_test("/test/publish_license_acceptances", [](Core& core, const Request& request) -> Reply {
        const Record* accepted = core.store().find("publish_license", string_member(request.body, "email"));
        std::string list = "[";
        if (accepted)
            for (const std::string& entry : *accepted)
                list += (list.size() > 1 ? "," : "") + entry;
        return {200, "{\"acceptances\":" + list + "]}"};
    });
}

} // namespace localcore
