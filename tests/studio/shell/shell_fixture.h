#pragma once
// The shell tests' fixture: a fresh HOME per test (no workspace root yet), secrets in fallback files
// under it, the state keys the shell reads cleared, and the binary's one local Core.
#include "tests/support/local_core.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tarq::testing {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static LocalCore& core();
    // A device for the address stored as this computer's record; with `terms_accepted` the
    // account has accepted the current terms too.
    static void sign_in(const std::string& email, bool terms_accepted = true);
    // One headless frame of Studio: boot when "boot" is empty, then the screen.
    void studio_frame();
    // The headless window studio_frame draws in, for frames of a single panel.
    HeadlessWindow& window() { return *m_window; }

    const TempWorkspace& workspace() const { return *m_workspace; }
    std::string home() const { return m_workspace->home().str(); }

private:
    std::unique_ptr<TempWorkspace> m_workspace;
    std::unique_ptr<HeadlessWindow> m_window;
};

} // namespace tarq::testing
