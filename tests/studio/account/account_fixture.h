#pragma once
// The account tests' fixture: a fresh HOME with a workspace root per test, secrets in fallback files
// under it, the account's keys and the settings cleared, and this binary's one local Core with its
// built-in terms.
#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tarq::testing {

class AccountTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static LocalCore& core() { return process_local_core(); }
    // A device of the local Core for the address, stored as this computer's record; the terms are
    // not accepted.
    static void sign_in(const std::string& email);
    const TempWorkspace& workspace() const { return *m_workspace; }

private:
    std::unique_ptr<TempWorkspace> m_workspace;
};

} // namespace tarq::testing
