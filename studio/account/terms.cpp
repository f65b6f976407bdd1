// The terms of use and royalties: the readers of the stored document, accepting and declining it
// with the Core, and the mail about royalties.
// Sections: readers · taking the document · accept and decline · the terms again, from the settings · royalties mail
#include "studio/account/account.h"

#include "studio/account/answers.h"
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

// ---- taking the document ----

namespace {

// Every list of the document is short: a few points, a few bands.
constexpr std::size_t terms_list_items = 100;

Text quoted_member(std::string_view answer, std::string_view path, std::string_view name, std::size_t max_chars) {
    if (json_kind(answer, path) != "string")
        return {};
    return json_pair(name, answer_text_cut(json_text(answer, path), max_chars));
}

// A number as the Core wrote it; a "number" longer than any real one is left out.
Text number_member(std::string_view answer, std::string_view path, std::string_view name) {
    const Text kind = json_kind(answer, path);
    if (kind != "int" && kind != "float")
        return {};
    const Text number = json_text(answer, path);
    return number.size() <= 40 ? json_quote(name) + ":" + number : Text();
}

Text numbers_member(std::string_view answer, std::string_view path, std::string_view name) {
    if (json_kind(answer, path) != "array")
        return {};
    Text items;
    std::size_t count = 0;
    for (const Text& item : json_texts(answer, path)) {
        if (count++ == terms_list_items)
            break;
        const Text kind = json_kind(item, "");
        const bool number = (kind == "int" || kind == "float") && item.size() <= 40;
        items += (items.empty() ? "" : ",") + (number ? item : Text("0"));
    }
    return json_quote(name) + ":[" + items + "]";
}

// The points as texts, a string item by its words, any other by its JSON text, as the panel shows them.
Text points_member(std::string_view answer) {
    if (json_kind(answer, "terms.points") != "array")
        return {};
    Text items;
    std::size_t count = 0, chars = 0;
    for (const Text& item : json_texts(answer, "terms.points")) {
        if (count++ == terms_list_items || chars >= paragraph_chars)
            break;
        const Text point = answer_text_cut(json_text_or(item, "", ""), paragraph_chars - chars);
        chars += point.size();
        items += (items.empty() ? "" : ",") + json_quote(point);
    }
    return json_quote("points") + ":[" + items + "]";
}

Text object_of(const std::vector<Text>& members) {
    Text out;
    for (const Text& member : members)
        if (!member.empty())
            out += (out.empty() ? "" : ",") + member;
    return "{" + out + "}";
}

} // namespace

Text terms_doc_taken(std::string_view answer) {
    const Text terms = object_of({
        quoted_member(answer, "terms.version", "version", title_chars),
        quoted_member(answer, "terms.title", "title", title_chars),
        quoted_member(answer, "terms.status", "status", title_chars),
        quoted_member(answer, "terms.updated", "updated", title_chars),
        quoted_member(answer, "terms.contact", "contact", title_chars),
        quoted_member(answer, "terms.intro", "intro", paragraph_chars),
        points_member(answer),
        number_member(answer, "terms.free_under", "free_under"),
        numbers_member(answer, "terms.bands", "bands"),
        numbers_member(answer, "terms.revenue", "revenue"),
        numbers_member(answer, "terms.savings", "savings"),
    });
    return object_of({
        quoted_member(answer, "accepted", "accepted", title_chars),
        quoted_member(answer, "text_hash", "text_hash", sentence_chars),
        json_quote("terms") + ":" + terms,
    });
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
    state_set("terms.doc", terms_doc_taken(reply));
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
