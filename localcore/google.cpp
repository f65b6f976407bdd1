// Google's side of Google sign-in, as far as Studio meets it: the authorization page the browser
// opens ("/o/oauth2/v2/auth"), which checks the address Studio built, lets the user pick an account
// and sends the browser back to Studio's loopback redirect with a code; and "/v1/auth/google", where
// the code and its proof key become a device. Tests choose the account and the way back through
// /test/google instead of a browser form. Codes live in memory only.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/url.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace localcore {
namespace {

constexpr double code_lifetime_s = 10 * 60;
const char* const auth_path = "/o/oauth2/v2/auth";
// The members of the authorization address, in the order Studio writes them.
const char* const auth_members[] = {"client_id", "redirect_uri", "response_type", "scope",
                                    "code_challenge", "code_challenge_method", "state", "prompt"};

struct IssuedCode {
    std::string challenge;
    std::string redirect;
    std::string email;
    double expires = 0;
};

// The way the next return to Studio goes, as a test chose it.
enum class Return { Normal, Deny, WrongState, EncodedCode };

// One Core's Google state, used under its lock only.
struct Google {
    std::string account; // chosen ahead by a test: the page answers at once
    Return mode = Return::Normal;
    std::map<std::string, IssuedCode> codes;
};

std::string html_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

Reply page(int status, const std::string& body_html) {
    Reply reply{status, "<!doctype html><html><head><meta charset='utf-8'><title>Sign in – local Core</title></head>"
                        "<body style='font-family:sans-serif;max-width:28em;margin:4em auto'>"
                            + body_html + "</body></html>"};
    reply.content_type = "text/html; charset=utf-8";
    return reply;
}

Reply refused_page(const std::string& why) {
    return page(400, "<h2>Error 400: invalid_request</h2><p>" + html_escaped(why) + "</p>");
}

bool is_url_safe_base64(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// "http://127.0.0.1:<port>" and nothing else: the loopback redirect of an installed application.
bool is_loopback_redirect(const std::string& redirect) {
    const std::string prefix = "http://127.0.0.1:";
    if (!redirect.starts_with(prefix))
        return false;
    std::string port = redirect.substr(prefix.size());
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || port[0] == '0')
        return false;
    return std::stoi(port) <= 65535;
}

// Why the address can't be used, or "".
std::string auth_address_fault(const std::string& target) {
    auto member = [&](const char* name) { return tarq::url_query_param(target, name); };
    if (member("client_id").empty())
        return "The address names no client_id.";
    if (!is_loopback_redirect(member("redirect_uri")))
        return "redirect_uri must be http://127.0.0.1 with a port and no path.";
    if (member("response_type") != "code")
        return "response_type must be \"code\".";
    if (member("scope") != "openid email")
        return "scope must be \"openid email\".";
    std::string challenge = member("code_challenge");
    if (challenge.size() != 43 || !is_url_safe_base64(challenge))
        return "code_challenge must be 43 characters of URL-safe base64.";
    if (member("code_challenge_method") != "S256")
        return "code_challenge_method must be \"S256\".";
    if (member("state").empty())
        return "The address carries no state.";
    if (std::string prompt = member("prompt"); !prompt.empty() && prompt != "select_account")
        return "prompt must be \"select_account\".";
    return "";
}

// The account chooser: the same address again, with the typed account added.
Reply chooser_page(const std::string& target) {
    std::string fields;
    for (const char* name : auth_members)
        fields += "<input type='hidden' name='" + std::string(name) + "' value='"
                + html_escaped(tarq::url_query_param(target, name)) + "'>";
    return page(200, "<h2>Choose an account</h2><p>to continue to Tarq Studio (the local Core's stand-in for "
                     "Google)</p><form method='get' action='"
                         + std::string(auth_path) + "'>" + fields
                         + "<input type='email' name='tarq_account' placeholder='you@example.org' required autofocus> "
                           "<button type='submit'>Continue</button></form>");
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Reply redirect_to(const std::string& location) {
    Reply reply{302, ""};
    reply.content_type = "text/html; charset=utf-8";
    reply.location = location;
    return reply;
}

Reply auth_page(Google& google, const Request& request) {
    if (std::string fault = auth_address_fault(request.target); !fault.empty())
        return refused_page(fault);
    std::string redirect = tarq::url_query_param(request.target, "redirect_uri");
    std::string state = tarq::url_query_param(request.target, "state");
    if (google.mode == Return::Deny)
        return redirect_to(redirect + "/?error=access_denied&state=" + tarq::url_encode(state));
    std::string account = tarq::url_query_param(request.target, "tarq_account");
    if (account.empty())
        account = google.account;
    if (account.find('@') == std::string::npos)
        return chooser_page(request.target);
    // Google's codes carry "/" and more; the encoded mode makes one that only survives decoding.
    std::string code = "4/" + tarq::hex_lower(tarq::random_bytes(16));
    if (google.mode == Return::EncodedCode)
        code += "+x/y=z&";
    google.codes[code] = {tarq::url_query_param(request.target, "code_challenge"), redirect, lower_ascii(account),
                          now() + code_lifetime_s};
    if (google.mode == Return::WrongState)
        state = tarq::hex_lower(tarq::random_bytes(16));
    return redirect_to(redirect + "/?state=" + tarq::url_encode(state) + "&code=" + tarq::url_encode(code)
                       + "&scope=email%20openid");
}

std::optional<Reply> check_exchange(Core&, const Request& request) {
    for (const char* name : {"code", "code_verifier", "redirect_uri", "device_name"})
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, name) != "string")
            return error_reply(400, "the Google sign-in request needs a code, code_verifier, redirect_uri and device_name");
    return std::nullopt;
}

Reply exchange(Google& google, Core& core, const Request& request) {
    auto issued = google.codes.find(string_member(request.body, "code"));
    if (issued == google.codes.end())
        return error_reply(400, "That Google sign-in has expired — please try again.");
    IssuedCode code = issued->second;
    google.codes.erase(issued); // a code is good for one exchange, whatever its outcome
    if (code.expires <= now())
        return error_reply(400, "That Google sign-in has expired — please try again.");
    std::string verifier = string_member(request.body, "code_verifier");
    std::string challenge = tarq::base64_encode(tarq::Base64::UrlSafe, tarq::sha256(verifier));
    if (!constant_time_equal(challenge, code.challenge) || string_member(request.body, "redirect_uri") != code.redirect)
        return error_reply(400, "Google sign-in could not be checked — please try again.");
    std::string error;
    auto device = core.make_device(code.email, error);
    if (!device)
        return error_reply(500, "the local Core could not keep the device: " + error);
    return {200, "{" + tarq::json_pair("device_id", device->id) + "," + tarq::json_pair("device_secret", device->secret)
                     + "," + tarq::json_pair("email", device->email) + "}"};
}

} // namespace

void add_google_endpoints(Core& core) {
    auto google = std::make_shared<Google>();
    core.add_page(auth_path, [google](Core&, const Request& request) { return auth_page(*google, request); });
    core.add_unsigned(
        "/v1/auth/google", [google](Core& core, const Request& request) { return exchange(*google, core, request); },
        check_exchange);
    // {"email":"ada@example.org", "mode":"deny"|"wrong_state"|"encoded"|""}: the authorization page
    // answers every later visit at once, for that account ("" again: it asks), the way the mode says.
    core.add_test("/test/google", [google](Core&, const Request& request) -> Reply {
        static const std::map<std::string, Return> modes = {
            {"", Return::Normal}, {"deny", Return::Deny}, {"wrong_state", Return::WrongState}, {"encoded", Return::EncodedCode}};
        auto mode = modes.find(string_member(request.body, "mode"));
        if (mode == modes.end())
            return error_reply(400, "google takes the mode deny, wrong_state, encoded or none");
        google->account = string_member(request.body, "email");
        google->mode = mode->second;
        return {};
    });
}

} // namespace localcore
