// Sign-in by e-mailed code and the sign-in answer both ways of signing in end with: the device
// record, a fresh session, the tidy-up after another account, and the way back through boot.
// Sections: e-mailed code · the sign-in answer · account switch
#include "studio/account/account.h"

#include "studio/account/core.h"
#include "studio/account/device.h"
#include "studio/ai/ai.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/sync/sync.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/unicode.h"
#include "runtime/utf8.h"
#include "runtime/window/frame_host.h"

#include <algorithm>

namespace studio {

using namespace tarq;

// ---- e-mailed code ----

void signin_email_begin() {
    Text address = text_lower(text_trim(state_get("email address")));
    if (!text_contains(address, "@")) {
        state_set("signin.msg", "Type your full email address.");
        return;
    }
    Text body = "{" + json_pair("email", address) + "," + json_pair("device_name", signin_device_name) + "}";
    Text reply = core_post_unsigned("/v1/auth/email/start", body);
    auto status = static_cast<std::int64_t>(LastHttpStatus);
    if (status != 200) {
        state_set("signin.msg", signin_error_text(reply, status));
        return;
    }
    state_set("signin.email", address);
    state_set("signin.step", "code");
    state_set("6-digit code", "");
    state_set("signin.msg", "");
}

void signin_code_submit() {
    Text body = "{" + json_pair("email", state_get("signin.email")) + ","
              + json_pair("code", text_trim(state_get("6-digit code"))) + ","
              + json_pair("device_name", signin_device_name) + "}";
    Text reply = core_post_unsigned("/v1/auth/email/verify", body);
    signin_finish(reply, static_cast<std::int64_t>(LastHttpStatus));
}

// ---- account switch ----

namespace {

// A project folder linked into the root is judged by the folder it points to; project_is_shared
// never trusts a link, but the link still shows the old account's shared files.
bool linked_project_is_shared(const Text& link) {
    // Nothing reads through a link that does not point at a folder.
    return !is_link(link + "/.tarq") && !text_trim(file_read_text(link + "/.tarq/space.txt")).empty();
}

bool inside(std::string_view path, std::string_view project) {
    return path == project || (path.starts_with(project) && path.substr(project.size()).starts_with("/"));
}

// Nothing of a removed project stays open: an open tab would show the older account's file and a
// Check or Preview would send it under the new session.
void close_removed_project(const Text& project) {
    tabs_drop(project);
    for (std::string_view key : {"file", "selected", "ai.file", "ai.proj"})
        if (inside(state_get(key), project))
            state_set(key, "");
    if (state_get("proj") == project)
        state_set("proj", path_head(state_get("file")));
}

// Removes what belonged to the account that signed in before: its shared projects, AI keys and MCP
// tokens. Runs to the end whatever fails on the way.
void forget_previous_account() {
    for (const Text& name : list_dir(workspace_root())) {
        if (name.starts_with("."))
            continue;
        Text path = path_resolve(name);
        // Folders are deleted on this answer: never on one kept from a few seconds ago.
        state_set("isp:" + name + ":t", "");
        bool shared = is_link(path) ? linked_project_is_shared(path) : is_folder(path) && project_is_shared(name);
        if (!shared)
            continue;
        // A link goes as a link: the folder it points to lies outside the workspace.
        close_removed_project(name);
        if (Text why = try_delete_path(path); !why.empty())
            toast("The previous account's shared project " + name + " could not be removed: " + why);
    }
    keychain_delete("claude_key");
    keychain_delete("openai_key");
    for (const Text& line : mcp_servers_read())
        keychain_delete("mcp_token_" + mcp_line_name(line));
}

} // namespace

// ---- the sign-in answer ----

namespace {

// Longer than any address or token the Core hands out: such an answer is not one to keep.
constexpr std::size_t kAddressCap = 320;
constexpr std::size_t kTokenCap = 512;

// An address that tells accounts apart and can be kept in the settings file and the record: an
// "@", no control character and no white space (either would make the same account another).
bool address_usable(std::string_view email) {
    if (email.size() > kAddressCap || email.find('@') == std::string_view::npos || !utf8_valid(email))
        return false;
    for (std::size_t at = 0; at < email.size();) {
        const char32_t cp = utf8_next(email, at);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_white_space(cp))
            return false;
    }
    return true;
}

// The device id and secret go into signatures and headers: printable ASCII without spaces only.
bool token_usable(std::string_view token) {
    return !token.empty() && token.size() <= kTokenCap
           && std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

void signin_finish(std::string_view body, std::int64_t status) {
    if (status != 200) {
        state_set("signin.msg", signin_error_text(body, status));
        return;
    }
    // A record without an id, a secret or an address can't sign requests or tell accounts apart.
    // Checked before anything is stored or tidied up.
    Text id = json_string_or(body, "device_id", "");
    Text secret = json_string_or(body, "device_secret", "");
    Text email = json_string_or(body, "email", "");
    if (!token_usable(id) || !token_usable(secret) || !address_usable(email)) {
        state_set("signin.msg", "Tarq's answer was incomplete — please try again.");
        return;
    }
    Text record = "{" + json_pair("id", id) + "," + json_pair("secret", secret) + "," + json_pair("email", email) + "}";
    try {
        keychain_set(device_entry_name(), record);
    } catch (const Failure& failure) {
        state_set("signin.msg", "This computer couldn't keep the sign-in (" + failure.message() + ") — please try again.");
        return;
    }
    state_set("core.token", "");
    Text last = setting_get("acct.last");
    if (!last.empty() && text_lower(last) != text_lower(email))
        forget_previous_account();
    setting_set("acct.last", email);
    state_set("screen", "main");
    state_set("signin.msg", "");
    state_set("boot", "");
}

} // namespace studio
