// "/v1/terms": the current terms document and whether the session's account has accepted it.
// Acceptances are kept per e-mail address and terms version, through the store.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <algorithm>

namespace localcore {
namespace {

constexpr const char* kVersion = "2026.1";

// Every member Studio reads of a terms document.
const std::string& terms_document() {
    static const std::string s_document = [] {
        using tarq::json_pair;
        return "{" + json_pair("version", kVersion) + "," + json_pair("title", "Tarq License & Royalties") + ","
             + json_pair("status", "current") + ","
             + json_pair("intro", "These terms cover what you build with Tarq and when a royalty is due.") + ","
             + "\"points\":["
             + tarq::json_quote("Your programs are yours.") + ","
             + tarq::json_quote("No royalty is due below the yearly amount.") + ","
             + tarq::json_quote("Above it, a small share of revenue or of money saved.") + "],"
             + "\"free_under\":250000," + json_pair("updated", "1 January 2026") + ","
             + json_pair("contact", "royalties@tarq.example") + ","
             + "\"bands\":[250000,1000000,10000000],\"revenue\":[2.5,2,1.5],\"savings\":[1,0.75,0.5]}";
    }();
    return s_document;
}

// Table "terms": e-mail address -> the terms versions that account accepted.
bool has_accepted(Core& core, const std::string& email, const std::string& version) {
    const Record* versions = core.store().find("terms", email);
    return versions && std::find(versions->begin(), versions->end(), version) != versions->end();
}

} // namespace

void add_terms_endpoints(Core& core) {
    core.add_signed("/v1/terms", [](Core& core, const Request& request) -> Reply {
        bool accepted = has_accepted(core, request.email, kVersion);
        return {200, "{" + tarq::json_pair("accepted", accepted ? "yes" : "no") + ","
                         + tarq::json_pair("text_hash", tarq::hex_lower(tarq::sha256(terms_document()))) + ","
                         + "\"terms\":" + terms_document() + "}"};
    });
    // {"email": "..."}: that account has accepted the current version.
    core.add_test("/test/terms_accept", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "email") != "string")
            return error_reply(400, "terms_accept needs an email");
        std::string email = tarq::json_text(request.body, "email");
        if (has_accepted(core, email, kVersion))
            return {};
        const Record* known = core.store().find("terms", email);
        Record versions = known ? *known : Record{};
        versions.push_back(kVersion);
        if (std::string why = core.store().put("terms", email, std::move(versions)); !why.empty())
            return error_reply(500, "the local Core could not keep the acceptance: " + why);
        return {};
    });
}

} // namespace localcore
