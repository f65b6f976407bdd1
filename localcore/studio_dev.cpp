// Developers' endpoints beside Studio's source: "/v1/studio/downloads", files the Core holds for an
// account; "/v1/studio/upload", a file a developer sends the owner; "/v1/studio/alerts", the owner's
// queued alerts, each sent once; "/v1/studio/history", Studio's releases. Tests fill them on /test/.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/base64_decode.h"
#include "runtime/json.h"

#include <cstdio>

namespace localcore {

namespace {

// Tables: "dev_downloads": e-mail -> {files JSON array}; "dev_uploads": name -> {email, b64};
// "dev_upload_refusal": "quota" -> {"1"}; "dev_alerts": sequence -> {title, text};
// "dev_history": "locked" -> {"true"/"false"}, "items" -> {JSON array}; "dev_releases": n -> {item JSON}.

std::string sequence_key(std::size_t n) {
    // Twelve zero-padded digits make text order match number order: 7 gives "000000000007", which
    // sorts before "000000000010". A longer number is printed in full, and even the 20 digits of
    // the largest 64-bit value fit in 24 bytes with the terminator.
    char key[24];
    std::snprintf(key, sizeof key, "%012zu", n);
    return key;
}

// Returns a copy of the record's first field. A missing record, an empty one and an empty first
// field all come back as "", so callers treat "" as nothing kept.
std::string stored(Core& core, const char* table, const std::string& key) {
    const Record* record = core.store().find(table, key);
    return record && !record->empty() ? record->front() : "";
}

// Takes the error text of a store call, where "" means success, so a handler can end with the
// store call itself.
Reply kept_or_fault(const std::string& why) {
    return why.empty() ? Reply{} : error_reply(500, "the local Core could not keep it: " + why);
}

// "a.txt" -> "a (2).txt", "a (3).txt", ...: the first name not kept yet.
std::string free_name(Core& core, const std::string& name) {
    // Only the last dot splits the name, and a leading dot does not count: "a.tar.gz" becomes
    // "a.tar (2).gz", while ".env" becomes ".env (2)".
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    // Numbering starts at 2 because the plain name counts as the first. The loop ends at the first
    // gap, so a freed number is used again.
    for (int n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!core.store().find("dev_uploads", candidate))
            return candidate;
    }
}

} // namespace

// The table's size gives both the key and the number shown, which relies on releases staying in
// the table: with three kept, the next gets key "000000000003" and "n" 103.
void add_release(Core& core, const std::string& version, const std::string& description, const std::string& who) {
    const std::size_t n = core.store().table("dev_releases").size();
    // Each release is written as live. The history endpoint searches for this exact "live":true
    // text, so its spelling and spacing must change in both places together.
    const std::string item = "{\"n\":" + std::to_string(100 + n) + "," + tarq::json_pair("version", version)
        + ",\"live\":true," + tarq::json_pair("description", description) + "," + tarq::json_pair("who", who)
        + ",\"when\":" + std::to_string(static_cast<long long>(now())) + "}";
    (void)core.store().put("dev_releases", sequence_key(n), {item});
}

// The handlers capture nothing: what one request leaves for another goes through the store, which
// is how the /test/ endpoints feed the signed ones.
void add_studio_dev_endpoints(Core& core) {
    core.add_signed("/v1/studio/downloads", [](Core& core, const Request& request) -> Reply {
        // The files are kept as JSON text and go into the answer unquoted; an account without a
        // record gets an empty array.
        const std::string files = stored(core, "dev_downloads", request.email);
        return {200, "{\"files\":" + (files.empty() ? std::string("[]") : files) + "}"};
    });
    core.add_signed("/v1/studio/upload", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "name") != "string"
            || tarq::json_kind(request.body, "b64") != "string")
            return error_reply(400, "an upload needs a name and b64 string");
        const std::string name = tarq::json_text(request.body, "name");
        const std::string b64 = tarq::json_text(request.body, "b64");
        // Decoding serves only as a check, since the base64 text itself is what gets kept. An
        // empty b64 string passes, so an empty file can be uploaded.
        if (name.empty() || !tarq::base64_decode_strict(b64).error.empty())
            return error_reply(400, "an upload needs a name and valid base64");
        // The record's presence alone refuses, whatever it holds. Coming before the duplicate
        // search, it also turns away content that is already kept.
        if (core.store().find("dev_upload_refusal", "quota"))
            return error_reply(409, "quota");
        // Strict decoding accepts exactly one text per byte string, so equal base64 means equal
        // bytes. A match under any name, from any account, answers with the name already kept and
        // stores nothing.
        for (const auto& [kept, record] : core.store().table("dev_uploads"))
            if (record.size() == 2 && record[1] == b64)
                return {200, "{\"same\":true," + tarq::json_pair("name", kept) + "}"};
        const std::string stored_as = core.store().find("dev_uploads", name) ? free_name(core, name) : name;
        if (std::string why = core.store().put("dev_uploads", stored_as, {request.email, b64}); !why.empty())
            return error_reply(500, "the local Core could not keep the upload: " + why);
        return {200, "{" + tarq::json_pair("name", stored_as) + "}"};
    });
    core.add_signed("/v1/studio/alerts", [](Core& core, const Request&) -> Reply {
        std::string items;
        for (const auto& [key, record] : core.store().table("dev_alerts"))
            if (record.size() == 2)
                items += (items.empty() ? "{" : ",{") + tarq::json_pair("title", record[0]) + ","
                    + tarq::json_pair("text", record[1]) + "}";
        // The table is emptied only after its records have been copied into items; the alerts go
        // out only if that succeeds.
        if (std::string why = core.store().replace("dev_alerts", {}); !why.empty())
            return error_reply(500, "the local Core could not take the alerts: " + why);
        return {200, "{\"alerts\":[" + items + "]}"};
    });
    // The test's entries first, then every release an accepted submission made, the newest live.
    core.add_signed("/v1/studio/history", [](Core& core, const Request&) -> Reply {
        std::string items = stored(core, "dev_history", "items");
        // Strips the outer brackets so that releases can be appended: "[{...}]" leaves "{...}",
        // while "[]" or no record leaves nothing.
        items = items.size() > 2 ? items.substr(1, items.size() - 2) : "";
        const Table& releases = core.store().table("dev_releases");
        std::size_t index = 0;
        for (const auto& [key, record] : releases) {
            // A copy, so the stored release keeps its live mark and can be judged afresh on the
            // next request.
            std::string item = record.front();
            // With three releases, index 1 and 2 are rewritten and the third stays live. The 11 is
            // the length of "live":true with its quotes; replace would throw if find came back
            // empty-handed.
            if (++index < releases.size())
                item.replace(item.find("\"live\":true"), 11, "\"live\":false");
            items += (items.empty() ? "" : ",") + item;
        }
        // Anything but the exact text "true", including no record, answers false, so the member is
        // always a JSON boolean.
        const std::string locked = stored(core, "dev_history", "locked");
        return {200, "{\"keep\":9,\"locked\":" + (locked == "true" ? locked : std::string("false")) + ",\"history\":["
                         + items + "]}"};
    });

    // {"email","files":[{"name","b64"}]}: what that account's downloads answer from now on.
    core.add_test("/test/studio_downloads", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "email") != "string"
            || tarq::json_kind(request.body, "files") != "array")
            return error_reply(400, "studio_downloads needs an email and a files array");
        // The array is kept as given; the shape of its entries is not checked here.
        return kept_or_fault(core.store().put("dev_downloads", tarq::json_text(request.body, "email"),
                                              {tarq::json_text(request.body, "files")}));
    });
    // {"quota":true|false} refuses uploads with 409 or takes them again; the answer lists them:
    // {"uploads":[{"name","email","b64"}]}.
    core.add_test("/test/studio_uploads", [](Core& core, const Request& request) -> Reply {
        // A body without a boolean quota changes nothing and simply gets the list.
        if (tarq::json_valid(request.body) && tarq::json_kind(request.body, "quota") == "bool") {
            const std::string why = tarq::json_bool(request.body, "quota")
                ? core.store().put("dev_upload_refusal", "quota", {"1"})
                : core.store().erase("dev_upload_refusal", "quota");
            if (!why.empty())
                return kept_or_fault(why);
        }
        std::string items;
        for (const auto& [name, record] : core.store().table("dev_uploads"))
            if (record.size() == 2)
                items += (items.empty() ? "{" : ",{") + tarq::json_pair("name", name) + ","
                    + tarq::json_pair("email", record[0]) + "," + tarq::json_pair("b64", record[1]) + "}";
        return {200, "{\"uploads\":[" + items + "]}"};
    });
    // {"title","text"}: one more alert for the owner's next request.
    core.add_test("/test/studio_alert", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "title") != "string"
            || tarq::json_kind(request.body, "text") != "string")
            return error_reply(400, "studio_alert needs a title and a text string");
        const std::size_t n = core.store().table("dev_alerts").size();
        // The size is only a first guess, because keys may have gaps: with just 1 and 2 taken, the
        // size 2 is in use and 3 is chosen. Without the probe, a waiting alert could be
        // overwritten.
        std::size_t next = n;
        while (core.store().find("dev_alerts", sequence_key(next)))
            ++next;
        return kept_or_fault(core.store().put("dev_alerts", sequence_key(next),
                                              {tarq::json_text(request.body, "title"),
                                               tarq::json_text(request.body, "text")}));
    });
    // {"locked":bool,"history":[entries as the answer carries them]}: the history's own part.
    core.add_test("/test/studio_history", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "locked") != "bool"
            || tarq::json_kind(request.body, "history") != "array")
            return error_reply(400, "studio_history needs locked and a history array");
        // The boolean is kept as text, which the history endpoint compares with "true". The items
        // are written only once this has succeeded.
        if (std::string why = core.store().put("dev_history", "locked", {tarq::json_text(request.body, "locked")});
            !why.empty())
            return kept_or_fault(why);
        // Kept with its brackets, which the history endpoint cuts off before adding the releases.
        return kept_or_fault(core.store().put("dev_history", "items", {tarq::json_text(request.body, "history")}));
    });
}

} // namespace localcore
