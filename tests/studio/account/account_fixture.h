#pragma once
// The account tests' fixture: a fresh HOME with a workspace root per test, secrets in fallback files
// under it, the sign-in and settings keys cleared, and this binary's one local Core.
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
    const TempWorkspace& workspace() const { return *m_workspace; }

private:
    std::unique_ptr<TempWorkspace> m_workspace;
};

} // namespace tarq::testing
