// "/v1/auth/email/start" and "/v1/auth/email/verify": sign-in by a six-digit code. This stand-in
// "e-mails" the code by printing it on its standard output; a right code makes a new device for the
// account. Tests read and choose codes through /test/last_code and /test/next_code. Codes live in
// memory only: one that was sent before a restart is gone with it.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace localcore {
namespace {

constexpr double code_lifetime_s = 10 * 60;

struct PendingCode {
    std::string code;
    double expires = 0;
};

// The codes of one Core, used under its lock only.
struct Codes {
    std::map<std::string, PendingCode> pending; // account address -> its latest code
    std::string next;                           // the code the next start sends, when a test chose one
    std::string last_email, last_code;
};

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

std::optional<Reply> check_start(Core&, const Request& request) {
    std::string email = string_member(request.body, "email");
    // Control characters would break the lines accounts are kept in, and the line the code is printed on.
    bool plain = std::none_of(email.begin(), email.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (email.find('@') == std::string::npos || !plain)
        return error_reply(400, "That doesn't look like an email address.");
    return std::nullopt;
}

std::optional<Reply> check_verify(Core&, const Request& request) {
    if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "email") != "string"
        || tarq::json_kind(request.body, "code") != "string")
        return error_reply(400, "the sign-in request needs an email and a code");
    return std::nullopt;
}

} // namespace

void add_signin_endpoints(Core& core) {
    auto codes = std::make_shared<Codes>();
    core.add_unsigned(
        "/v1/auth/email/start",
        [codes](Core&, const Request& request) -> Reply {
            std::string email = string_member(request.body, "email");
            std::string code = codes->next.empty() ? random_code() : codes->next;
            codes->next.clear();
            codes->pending[account_key(email)] = {code, now() + code_lifetime_s};
            codes->last_email = email;
            codes->last_code = code;
            std::printf("sign-in code for %s: %s\n", email.c_str(), code.c_str());
            std::fflush(stdout);
            return {};
        },
        check_start);
    core.add_unsigned(
        "/v1/auth/email/verify",
        [codes](Core& core, const Request& request) -> Reply {
            std::string key = account_key(string_member(request.body, "email"));
            std::string code = string_member(request.body, "code");
            auto pending = codes->pending.find(key);
            bool live = pending != codes->pending.end() && pending->second.expires > now();
            bool right = live && !code.empty() && constant_time_equal(code, pending->second.code);
            if (pending != codes->pending.end() && (right || !live))
                codes->pending.erase(pending); // a code works once, and not after its ten minutes
            if (!right)
                return error_reply(401, "That code didn't work — check it or ask for a new one.");
            std::string error;
            auto device = core.make_device(key, error);
            if (!device)
                return error_reply(500, "the local Core could not keep the device: " + error);
            return {200, "{" + tarq::json_pair("device_id", device->id) + ","
                             + tarq::json_pair("device_secret", device->secret) + ","
                             + tarq::json_pair("email", device->email) + "}"};
        },
        check_verify);
    // {"code":"123456"}: the next start sends this code.
    core.add_test("/test/next_code", [codes](Core&, const Request& request) -> Reply {
        std::string code = string_member(request.body, "code");
        if (code.empty())
            return error_reply(400, "next_code needs a code");
        codes->next = code;
        return {};
    });
    // -> {"email","code"} of the latest start; both empty before any.
    core.add_test("/test/last_code", [codes](Core&, const Request&) -> Reply {
        return {200, "{" + tarq::json_pair("email", codes->last_email) + "," + tarq::json_pair("code", codes->last_code)
                         + "}"};
    });
}

} // namespace localcore
