#pragma once
// The assistant tests' fixture: a fresh HOME with its workspace root, secrets in fallback files
// under it, the assistant's state keys cleared, the binary's local Core, and one chat-model
// stand-in that TARQ_ANTHROPIC_URL and TARQ_OPENAI_URL name.
#include "tests/support/fake_ai.h"
#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tarq::testing {

class AiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static LocalCore& core() { return process_local_core(); }
    // The binary's stand-in; its queues are emptied before every test.
    static FakeAi& fake();
    // A device for the address stored as this computer's record.
    static void sign_in(const std::string& email);
    // Waits (up to 10 s) for the job to finish; false when it did not.
    static bool wait_for_job(const char* name);

    const TempWorkspace& workspace() const { return *m_workspace; }

private:
    std::unique_ptr<TempWorkspace> m_workspace;
};

} // namespace tarq::testing
