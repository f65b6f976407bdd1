// The account tests' fixture.
#include "tests/studio/account/account_fixture.h"

#include "runtime/secrets.h"
#include "runtime/state.h"

namespace tarq::testing {

namespace {
// The keys sign-in, the terms and sign-out read and write, and the settings cache, set back to empty.
constexpr const char* kAccountKeys[] = {
    "signin.step", "signin.msg", "signin.email", "email address", "6-digit code", "screen", "boot",
    "core.token", "core.token_exp", "terms.ok", "terms.doc", "terms.msg", "terms.full", "acct.reset", "view",
    "set.loaded", "set:acct.last",
};
} // namespace

void AccountTest::SetUp() {
    core();
    // Each test starts from the built-in terms document.
    core().post("/test/terms_reset");
    core().clear_log();
    m_workspace = std::make_unique<TempWorkspace>();
    keychain_reset_for_tests();
    for (const char* key : kAccountKeys)
        state_set(key, "");
}

void AccountTest::TearDown() { m_workspace.reset(); }

void AccountTest::sign_in(const std::string& email) { keychain_set("device", core().device_record(email)); }

} // namespace tarq::testing
