// The Co-Op tests' fixture.
#include "tests/studio/coop/coop_fixture.h"

#include "studio/shell/shell.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

namespace tarq::testing {

namespace {
// What the Co-Op areas read and write besides per-project keys, set back to empty.
constexpr const char* kCoopKeys[] = {
    "core.token", "core.token_exp", "proj", "file", "selected", "view", "dialog", "dialog.text", "spl.phase",
    "spl.next", "spl.inv", "spl.inv.seen", "spl.local", "spl.local.t", "sp.gone", "sync.next",
};
} // namespace

// The keychain is reset before the device record goes in, since a later reset would drop it. The
// log is cleared last, so sent() counts from the end of this call.
void CoopTest::start(const std::string& email) {
    core();
    m_workspace = std::make_unique<TempWorkspace>();
    keychain_reset_for_tests();
    for (const char* key : kCoopKeys)
        state_set(key, "");
    m_email = email;
    m_device = core().device_record(email);
    keychain_set("device", m_device);
    toasts_clear();
    core().clear_log();
}

void CoopTest::TearDown() {
    // The Core is shared by the whole binary, so a forced answer left here could reach the next
    // test's request.
    core().post("/test/unforce");
    studio::studio_now_set(std::nullopt);
    toasts_clear();
    m_workspace.reset();
}

// Emptying the token matters as much as the device record: a token left from the other account
// would still be in the state.
void CoopTest::sign_in_again() const {
    keychain_set("device", m_device);
    state_set("core.token", "");
}

std::vector<std::string> CoopTest::sent(const std::string& path) {
    std::vector<std::string> bodies;
    for (const auto& request : core().received())
        if (request.path == path)
            bodies.push_back(request.body);
    return bodies;
}

std::vector<std::string> CoopTest::toasts_taken() {
    // Copied before the clear, which would otherwise lose them.
    auto toasts = toast_texts();
    toasts_clear();
    return toasts;
}

} // namespace tarq::testing
