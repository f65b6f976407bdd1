// Sign-out: this computer forgets the account. The device record goes, and with it the session and
// the per-account state of every area; the workspace, "acct.last" and the AI keys stay.
#include "studio/account/account.h"

#include "studio/account/device.h"

#include "runtime/secrets.h"
#include "runtime/state.h"

#include <string_view>

namespace studio {

using namespace tarq;

namespace {

// Cleared in this order. The next account starts with these panels empty.
constexpr std::string_view s_account_keys[] = {
    // Core session
    "core.token", "core.token_exp",
    // developer mode
    "se.role", "se.role.asked", "se.role.seen", "se.role.retry", "se.normal", "se.state", "se.lastnote", "se.alert",
    "se.histpop", "se.hist", "se.al.next", "se.al.phase",
    // terms
    "terms.ok", "terms.doc", "terms.full",
    // AI assistant
    "chat", "ai.msgs", "ai.phase", "ai.pauses", "chat@Claude", "chat@GPT", "chat@MCP", "msgs@Claude", "msgs@GPT",
    "msgs@MCP", "guide", "cc.ready",
    // Co-Op spaces and sync
    "spl.phase", "spl.inv", "spl.inv.seen", "spl.next", "spl.local", "spl.local.t", "sp.gone", "sync.next",
    "sync.state",
    // advances, lessons, the frame's thank-you note
    "adv.total", "adv.next", "lr.count", "popup",
    // the publishing terms belong to the account that accepted them
    "pl.ok", "pl.doc", "pl.msg", "pl.full", "pl.go", "pl.from",
    // the developers' apps of My Apps: the next account neither sees them nor waits for the old answer
    "devapps", "devapps.asked", "devapps.next",
};
static_assert(std::size(s_account_keys) == 51);

} // namespace

void sign_out() {
    // A missing record is no error; a locked keyring gets an empty stand-in (keychain_delete).
    keychain_delete(device_entry_name());
    for (std::string_view key : s_account_keys)
        state_set(key, "");
    // Boot forgets the Co-Op sync state of the workspace before the next account works in it.
    state_set("acct.reset", "1");
    state_set("screen", "signin");
}

} // namespace studio
