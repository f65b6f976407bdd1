// The shell tests' fixture.
#include "tests/studio/shell/shell_fixture.h"

#include "studio/shell/shell.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "runtime/window/theme.h"


namespace tarq::testing {

namespace {
// Every key the shell's tests make boot, the settings and the session write, set back to empty.
constexpr const char* kShellKeys[] = {
    "boot", "screen", "terms.ok", "terms.doc", "terms.msg", "acct.reset", "theme.name", "file", "tabs",
    "proj", "selected", "view", "adv.next", "output", "set.loaded", "set:autosave", "set:theme",
    "set:notice.seen", "set:acct.last", "set:x", "set:a", "core.token", "core.token_exp", "se.role",
    "se.role.asked", "se.role.seen", "se.role.retry",
};
} // namespace

LocalCore& ShellTest::core() { return process_local_core(); }

void ShellTest::SetUp() {
    core();
    // As main does: the sign-in screen draws the logo.
    app_icon(builtin_window_icon());
    m_workspace = std::make_unique<TempWorkspace>(false);
    keychain_reset_for_tests();
    for (const char* key : kShellKeys)
        state_set(key, "");
    app_icon(builtin_window_icon()); // the status line draws it, as main() keeps it
    m_window = std::make_unique<HeadlessWindow>();
    run_ui_frame(*m_window, [] { theme_set("dark"); });
}

void ShellTest::TearDown() {
    m_window.reset();
    m_workspace.reset();
    studio::studio_now_set(std::nullopt);
}

void ShellTest::sign_in(const std::string& email, bool terms_accepted) {
    keychain_set("device", core().device_record(email));
    if (terms_accepted)
        core().accept_terms(email);
}

void ShellTest::studio_frame() { run_ui_frame(*m_window, studio::frame); }

} // namespace tarq::testing
