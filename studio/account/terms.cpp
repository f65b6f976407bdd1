// The terms of use and royalties: the readers of the stored document, accepting and declining it
// with the Core, and the mail about royalties.
// Sections: readers · accept and decline · the terms again, from the settings · royalties mail
#include "studio/account/account.h"

#include "studio/account/core.h"
#include "studio/account/device.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/platform/launcher.h"
#include "runtime/state.h"
#include "runtime/url.h"

#include <algorithm>

namespace studio {

using namespace tarq;

// ---- readers ----
// The document is the Core's reply as received: every read is lenient and reads it afresh.

Text terms_text_get(std::string_view path) { return json_string_or(state_get("terms.doc"), path, ""); }

double terms_number_get(std::string_view path) { return json_float_or(state_get("terms.doc"), path, 0); }

std::vector<double> terms_bands_get(std::string_view name) {
    Text doc = state_get("terms.doc");
    Text path = "terms." + Text(name);
    if (!json_valid(doc) || json_kind(doc, path) != "array")
        return {};
    std::vector<double> numbers;
    for (const Text& item : json_texts(doc, path))
        numbers.push_back(json_float_or(item, "", 0));
    return numbers;
}

// ---- accept and decline ----

void terms_accept() {
    Text body = "{" + json_pair("version", terms_text_get("terms.version")) + ","
              + json_pair("text_hash", terms_text_get("text_hash")) + "}";
    Text reply = core_post("/v1/terms/accept", body);
    auto status = static_cast<std::int64_t>(LastHttpStatus);
    if (status == 200) {
        state_set("terms.ok", "1");
        state_set("terms.full", "");
        state_set("screen", "main");
        state_set("boot", "");
        return;
    }
    if (status == 409) {
        // The terms changed on the Core since they were fetched: boot fetches and shows the new ones.
        state_set("terms.ok", "");
        state_set("boot", "");
        state_set("terms.msg", "These terms were just updated. Please look over the new version.");
        // Boot stores the new version and keeps this sentence with it.
        state_set("terms.updated", "1");
        return;
    }
    state_set("terms.msg", core_error_text(reply, status));
}

void terms_decline() {
    // The refusal holds here whether or not the Core heard of it.
    (void)core_post("/v1/terms/decline", "{" + json_pair("version", terms_text_get("terms.version")) + "}");
    state_set("terms.ok", "");
    state_set("terms.full", "");
    state_set("terms.updated", "");
    state_set("boot", "");
    sign_out();
}

// ---- the terms again, from the settings ----

bool terms_view_open() {
    Text reply = core_post("/v1/terms", "{}");
    // Only a document with terms replaces the one shown; "accepted" alone shows nothing.
    if (LastHttpStatus != 200 || !json_valid(reply) || json_kind(reply, "terms") != "object")
        return false;
    state_set("terms.doc", reply);
    state_set("view", "license");
    return true;
}

// ---- royalties mail ----

namespace {

// local@domain and nothing a mail address doesn't need: no byte that would end the address or
// start a query or fragment in a "mailto:" URL (? & # / : %), no white space or control character.
bool is_plain_address(std::string_view contact) {
    std::size_t at = contact.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == contact.size() || contact.find('@', at + 1) != std::string_view::npos)
        return false;
    return std::none_of(contact.begin(), contact.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F || std::string_view("?&#/:%").find(c) != std::string_view::npos;
    });
}

} // namespace

void royalties_mail() {
    // The contact comes from the Core: as it stood it could add recipients, headers or attachments.
    Text contact = terms_text_get("terms.contact");
    if (!is_plain_address(contact))
        return;
    std::size_t at = contact.find('@');
    Text address = url_encode(std::string_view(contact).substr(0, at)) + "@" + url_encode(std::string_view(contact).substr(at + 1));
    (void)open_url("mailto:" + address + "?subject=" + url_encode("Tarq Royalties · " + device_field("email")));
}

} // namespace studio
