// The assistant tests' fixture.
#include "tests/studio/ai/ai_fixture.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tarq::testing {

namespace {
// Every key the assistant's tests make Studio write, set back to empty before each test.
constexpr const char* kAiKeys[] = {
    "ai.engine", "chat", "ai.msgs", "ai.phase", "ai.tries", "ai.pauses", "ai.errors", "ai.request", "ai.file",
    "ai.proj", "ai.code", "guide", "gpt.model", "chat@Claude", "chat@GPT", "chat@MCP", "chat@Terminal AI",
    "msgs@Claude", "msgs@GPT", "msgs@MCP", "msgs@Terminal AI", "file", "proj", "output", "dialog", "dialog.text",
    "se.role", "se.normal", "se.state", "se.histpop", "core.token", "core.token_exp",
    "cc.ready", "focus.last", "selected",
};

std::unique_ptr<FakeAi>& fake_slot() {
    static std::unique_ptr<FakeAi> s_fake;
    return s_fake;
}
} // namespace

FakeAi& AiTest::fake() {
    auto& fake = fake_slot();
    if (!fake) {
        fake = std::make_unique<FakeAi>();
        // Studio reads both addresses once per process.
        setenv("TARQ_ANTHROPIC_URL", fake->url().c_str(), 1);
        setenv("TARQ_OPENAI_URL", fake->url().c_str(), 1);
    }
    return *fake;
}

void AiTest::SetUp() {
    core();
    fake().reset();
    m_workspace = std::make_unique<TempWorkspace>();
    keychain_reset_for_tests();
    for (const char* key : kAiKeys)
        state_set(key, "");
}

void AiTest::TearDown() {
    // A test's request must not answer into the next test's job.
    wait_for_job("ai");
    m_workspace.reset();
}

void AiTest::sign_in(const std::string& email) { keychain_set("device", core().device_record(email)); }

bool AiTest::wait_for_job(const char* name) { return tarq::testing::wait_for_job(name, 10); }

} // namespace tarq::testing
