#pragma once
// The Co-Op tests' fixture: a fresh HOME with a workspace root, signed in as a new device of the
// address against this binary's one local Core, the Co-Op keys cleared, no toasts, no forced answers.
#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tarq::testing {

class CoopTest : public ::testing::Test {
protected:
    void SetUp() override { start("ada@example.com"); }
    void TearDown() override;
    // The SetUp for another account: its device record is kept for sign_in_again.
    void start(const std::string& email);

    static LocalCore& core() { return process_local_core(); }
    const TempWorkspace& workspace() const { return *m_workspace; }
    const std::string& email() const { return m_email; }
    // This computer signed in as the fixture's account again (after another account or a sign-out).
    void sign_in_again() const;
    // The bodies of the requests to the path since the log was cleared.
    static std::vector<std::string> sent(const std::string& path);
    // The toasts shown so far, which are then cleared.
    static std::vector<std::string> toasts_taken();

private:
    std::unique_ptr<TempWorkspace> m_workspace;
    std::string m_email, m_device;
};

} // namespace tarq::testing
