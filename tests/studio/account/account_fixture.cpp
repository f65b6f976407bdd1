// The account tests' fixture.
#include "tests/studio/account/account_fixture.h"

#include "runtime/secrets.h"
#include "runtime/state.h"

namespace tarq::testing {

namespace {
// The keys sign-in reads and writes, and the settings cache, set back to empty.
constexpr const char* kAccountKeys[] = {
    "signin.step", "signin.msg", "signin.email", "email address", "6-digit code", "screen", "boot",
    "core.token", "core.token_exp", "terms.ok", "set.loaded", "set:acct.last",
};
} // namespace

void AccountTest::SetUp() {
    core();
    core().clear_log();
    m_workspace = std::make_unique<TempWorkspace>();
    keychain_reset_for_tests();
    for (const char* key : kAccountKeys)
        state_set(key, "");
}

void AccountTest::TearDown() { m_workspace.reset(); }

} // namespace tarq::testing
