// "/v1/terms", "/v1/terms/accept" and "/v1/terms/decline": the current terms document, whether the
// session's account has accepted it, and each account's choices with their times. The document,
// the acceptances and the choices are kept through the store; tests publish new versions and
// change members through /test/.
// Sections: the document · accounts · endpoints · the /test/ surface
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <algorithm>
#include <utility>

namespace localcore {
namespace {

// ---- the document ----
// Table "terms_document", key "current": the members of the terms object as name, JSON value,
// name, JSON value, ... in order. Without a record the built-in document is current.

using Members = std::vector<std::pair<std::string, std::string>>;

const Members& builtin_members() {
    using tarq::json_quote;
    static const Members s_members = {
        {"version", json_quote("2026.1")},
        {"title", json_quote("Tarq License & Royalties")},
        {"status", json_quote("current")},
        {"intro", json_quote("These terms cover what you build with Tarq and when a royalty is due.")},
        {"points", "[" + json_quote("Your programs are yours.") + ","
                       + json_quote("No royalty is due below the yearly amount.") + ","
                       + json_quote("Above it, a small share of revenue or of money saved.") + "]"},
        {"free_under", "250000"},
        {"updated", json_quote("1 January 2026")},
        {"contact", json_quote("royalties@tarq.example")},
        {"bands", "[250000,1000000,10000000]"},
        {"revenue", "[2.5,2,1.5]"},
        {"savings", "[1,0.75,0.5]"},
    };
    return s_members;
}

Members current_members(Core& core) {
    const Record* record = core.store().find("terms_document", "current");
    if (!record)
        return builtin_members();
    Members members;
    for (std::size_t i = 0; i + 1 < record->size(); i += 2)
        members.emplace_back((*record)[i], (*record)[i + 1]);
    return members;
}

std::string put_members(Core& core, const Members& members) {
    Record record;
    for (const auto& [name, value] : members) {
        record.push_back(name);
        record.push_back(value);
    }
    return core.store().put("terms_document", "current", std::move(record));
}

std::string document_text(const Members& members) {
    std::string out = "{";
    for (const auto& [name, value] : members)
        out += (out.size() > 1 ? "," : "") + tarq::json_quote(name) + ":" + value;
    return out + "}";
}

// The version label, or "" when the document has none that is a string.
std::string version_of(const std::string& document) { return string_member(document, "version"); }

// The identifier of the exact terms text, which a client sends back when it accepts.
std::string hash_of(const std::string& document) { return tarq::hex_lower(tarq::sha256(document)); }

// ---- accounts ----
// Table "terms": e-mail address -> the versions that account accepted. Table "terms_choices":
// e-mail address -> every choice it made, each a JSON object {"choice","version","text_hash","at"}.

bool has_accepted(Core& core, const std::string& email, const std::string& version) {
    const Record* versions = core.store().find("terms", email);
    return versions && std::find(versions->begin(), versions->end(), version) != versions->end();
}

bool anyone_accepted(Core& core, const std::string& version) {
    for (const auto& [email, versions] : core.store().table("terms"))
        if (std::find(versions.begin(), versions.end(), version) != versions.end())
            return true;
    return false;
}

std::string record_acceptance(Core& core, const std::string& email, const std::string& version) {
    if (has_accepted(core, email, version))
        return {};
    const Record* known = core.store().find("terms", email);
    Record versions = known ? *known : Record{};
    versions.push_back(version);
    return core.store().put("terms", email, std::move(versions));
}

std::string record_choice(Core& core, const std::string& email, const std::string& choice,
                          const std::string& version, const std::string& hash) {
    const Record* known = core.store().find("terms_choices", email);
    Record choices = known ? *known : Record{};
    choices.push_back("{" + tarq::json_pair("choice", choice) + "," + tarq::json_pair("version", version) + ","
                      + tarq::json_pair("text_hash", hash) + ",\"at\":" + tarq::float_to_text(now(), 3) + "}");
    return core.store().put("terms_choices", email, std::move(choices));
}

Reply keep_failure(const std::string& why) {
    return error_reply(500, "the local Core could not keep the terms: " + why);
}

std::string quoted_list(const Record& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + tarq::json_quote(items[i]);
    return out + "]";
}

// The "email" member of a /test/ body, or nothing.
std::optional<std::string> email_member(const std::string& body) {
    if (!tarq::json_valid(body) || tarq::json_kind(body, "email") != "string")
        return std::nullopt;
    return tarq::json_text(body, "email");
}

} // namespace

void add_terms_endpoints(Core& core) {
    // ---- endpoints ----
    core.add_signed("/v1/terms", [](Core& core, const Request& request) -> Reply {
        std::string document = document_text(current_members(core));
        bool accepted = has_accepted(core, request.email, version_of(document));
        return {200, "{" + tarq::json_pair("accepted", accepted ? "yes" : "no") + ","
                         + tarq::json_pair("text_hash", hash_of(document)) + "," + "\"terms\":" + document + "}"};
    });
    // {"version","text_hash"}: accepted only when both name the current text.
    core.add_signed("/v1/terms/accept", [](Core& core, const Request& request) -> Reply {
        std::string document = document_text(current_members(core));
        std::string version = string_member(request.body, "version"), hash = string_member(request.body, "text_hash");
        if (version.empty() || version != version_of(document) || hash != hash_of(document))
            return error_reply(409, "These terms are not the current ones.");
        if (std::string why = record_acceptance(core, request.email, version); !why.empty())
            return keep_failure(why);
        if (std::string why = record_choice(core, request.email, "accept", version, hash); !why.empty())
            return keep_failure(why);
        return {};
    });
    // {"version"}: the refusal is recorded, whichever version it names.
    core.add_signed("/v1/terms/decline", [](Core& core, const Request& request) -> Reply {
        if (std::string why = record_choice(core, request.email, "decline", string_member(request.body, "version"), "");
            !why.empty())
            return keep_failure(why);
        return {};
    });

    // ---- the /test/ surface ----
    // {"email"}: that account has accepted the current version.
    core.add_test("/test/terms_accept", [](Core& core, const Request& request) -> Reply {
        auto email = email_member(request.body);
        if (!email)
            return error_reply(400, "terms_accept needs an email");
        if (std::string why = record_acceptance(core, *email, version_of(document_text(current_members(core))));
            !why.empty())
            return keep_failure(why);
        return {};
    });
    // {"version"}: a new current version, accepted by nobody; its text differs, so its hash does too.
    // Answers {"version","text_hash"}.
    core.add_test("/test/terms_publish", [](Core& core, const Request& request) -> Reply {
        std::string version = string_member(request.body, "version");
        Members members = current_members(core);
        if (version.empty() || version == version_of(document_text(members)) || anyone_accepted(core, version))
            return error_reply(400, "terms_publish needs a version nobody has accepted");
        auto found = std::find_if(members.begin(), members.end(), [](const auto& m) { return m.first == "version"; });
        if (found != members.end())
            found->second = tarq::json_quote(version);
        else
            members.insert(members.begin(), {"version", tarq::json_quote(version)});
        if (std::string why = put_members(core, members); !why.empty())
            return keep_failure(why);
        std::string document = document_text(members);
        return {200, "{" + tarq::json_pair("version", version) + "," + tarq::json_pair("text_hash", hash_of(document)) + "}"};
    });
    // An object of members: each replaces the document's member of that name (or is added at the
    // end); null removes it. Answers the new {"text_hash"}.
    core.add_test("/test/terms_set", [](Core& core, const Request& request) -> Reply {
        const std::string& body = request.body;
        if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object")
            return error_reply(400, "terms_set takes an object of members");
        Members members = current_members(core);
        tarq::JsonCacheEntry& entry = tarq::json_doc_for(body);
        tarq::JsonMemberIter it = tarq::json_members(entry.doc, entry.text, 0);
        while (auto member = tarq::json_members_next(it)) {
            const auto& [name, node] = *member;
            const tarq::JsonNode& value = entry.doc.nodes[node];
            std::string raw = entry.text.substr(value.start, value.end - value.start);
            auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
            if (value.code() == tarq::JsonCode::Null) {
                if (found != members.end())
                    members.erase(found);
            } else if (found != members.end()) {
                found->second = raw;
            } else {
                members.emplace_back(name, raw);
            }
        }
        if (std::string why = put_members(core, members); !why.empty())
            return keep_failure(why);
        return {200, "{" + tarq::json_pair("text_hash", hash_of(document_text(members))) + "}"};
    });
    // Back to the built-in document; acceptances and choices stay.
    core.add_test("/test/terms_reset", [](Core& core, const Request&) -> Reply {
        if (std::string why = core.store().erase("terms_document", "current"); !why.empty())
            return keep_failure(why);
        return {};
    });
    // {"email"}: {"accepted":[versions], "choices":[{"choice","version","text_hash","at"}, ...]}.
    core.add_test("/test/terms_records", [](Core& core, const Request& request) -> Reply {
        auto email = email_member(request.body);
        if (!email)
            return error_reply(400, "terms_records needs an email");
        const Record* versions = core.store().find("terms", *email);
        const Record* choices = core.store().find("terms_choices", *email);
        std::string out = "{\"accepted\":" + quoted_list(versions ? *versions : Record{}) + ",\"choices\":[";
        if (choices)
            for (std::size_t i = 0; i < choices->size(); ++i)
                out += (i ? "," : "") + (*choices)[i];
        return {200, out + "]}"};
    });
}

} // namespace localcore
