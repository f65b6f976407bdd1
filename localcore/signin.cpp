// "/v1/auth/email/start" and "/v1/auth/email/verify": sign-in by a six-digit code. This stand-in
// "e-mails" the code by printing it on its standard output; a right code makes a new device for the
// account. Tests read and choose codes through /test/last_code and /test/next_code.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace localcore {
namespace {

constexpr double code_lifetime_s = 10 * 60;

struct PendingCode {
    std::string code;
    double expires = 0;
};

// Guarded by the Core's lock, which every handler runs under.
std::map<std::string, PendingCode> s_pending; // account address -> its latest code
std::string s_next_code;                      // the code the next start hands out, when a test chose one
std::string s_last_email, s_last_code;

std::string string_member(const std::string& json, const char* name) {
    return tarq::json_valid(json) && tarq::json_kind(json, name) == "string" ? tarq::json_text(json, name)
                                                                             : std::string();
}

// Accounts are told apart without regard to ASCII letter case.
std::string account_key(std::string email) {
    for (char& c : email)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return email;
}

std::string random_code() {
    // 4294 * 10^6 is the largest multiple of 10^6 below 2^32: drawing under it keeps every code as likely.
    std::uint32_t value;
    do {
        std::string bytes = tarq::random_bytes(4);
        std::memcpy(&value, bytes.data(), sizeof value);
    } while (value >= 4'294'000'000u);
    char code[8];
    std::snprintf(code, sizeof code, "%06u", value % 1'000'000u);
    return code;
}

Reply email_start(Core&, const Request& request) {
    std::string email = string_member(request.body, "email");
    // Control characters would break the lines accounts are kept in, and this output's lines.
    bool plain = std::none_of(email.begin(), email.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (email.find('@') == std::string::npos || !plain)
        return error_reply(400, "That doesn't look like an email address.");
    std::string code = s_next_code.empty() ? random_code() : s_next_code;
    s_next_code.clear();
    s_pending[account_key(email)] = {code, now() + code_lifetime_s};
    s_last_email = email;
    s_last_code = code;
    std::printf("sign-in code for %s: %s\n", email.c_str(), code.c_str());
    std::fflush(stdout);
    return {200, "{}"};
}

Reply email_verify(Core& core, const Request& request) {
    std::string email = string_member(request.body, "email");
    std::string code = string_member(request.body, "code");
    auto pending = s_pending.find(account_key(email));
    bool right = pending != s_pending.end() && pending->second.expires > now() && !code.empty()
              && constant_time_equal(code, pending->second.code);
    if (pending != s_pending.end() && (right || pending->second.expires <= now()))
        s_pending.erase(pending); // a code works once
    if (!right)
        return error_reply(401, "That code didn't work — check it or ask for a new one.");
    Device device = core.make_device(account_key(email));
    return {200, "{" + tarq::json_pair("device_id", device.id) + "," + tarq::json_pair("device_secret", device.secret)
                     + "," + tarq::json_pair("email", device.email) + "}"};
}

Reply next_code(Core&, const Request& request) {
    std::string code = string_member(request.body, "code");
    if (code.empty())
        return error_reply(400, "next_code needs a code");
    s_next_code = code;
    return {200, "{}"};
}

Reply last_code(Core&, const Request&) {
    return {200, "{" + tarq::json_pair("email", s_last_email) + "," + tarq::json_pair("code", s_last_code) + "}"};
}

} // namespace

void add_signin_endpoints(Core& core) {
    core.add_unsigned("/v1/auth/email/start", email_start);
    core.add_unsigned("/v1/auth/email/verify", email_verify);
    core.add_test("/test/next_code", next_code);
    core.add_test("/test/last_code", last_code);
}

} // namespace localcore
