// Saving the two API keys: trimmed, and only the typed ones.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"

#include "runtime/secrets.h"
#include "runtime/state.h"

#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::keychain_get;
using tarq::keychain_set;
using tarq::state_get;
using tarq::state_set;

namespace {

class AiKeys : public AiTest {};

TEST_F(AiKeys, SavingKeysStoresOnlyTheTypedOnesTrimmedAndEmptiesBothFields) {
    struct Case {
        const char* claude;
        const char* openai;
        const char* claude_after;
        const char* openai_after;
    } cases[] = {
        {"  sk-ant-new \t", "", "sk-ant-new", "sk-oa-old"},
        {"", " sk-oa-new ", "sk-ant-old", "sk-oa-new"},
        {"", "", "sk-ant-old", "sk-oa-old"},
        {"   ", "\t", "sk-ant-old", "sk-oa-old"},
        {"a", "b", "a", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.claude) + "|" + c.openai);
        keychain_set("claude_key", "sk-ant-old");
        keychain_set("openai_key", "sk-oa-old");
        state_set("claude key", c.claude);
        state_set("openai key", c.openai);
        EXPECT_EQ(ai_keys_save(c.claude, c.openai), "");
        EXPECT_EQ(keychain_get("claude_key"), c.claude_after);
        EXPECT_EQ(keychain_get("openai_key"), c.openai_after);
        EXPECT_EQ(state_get("claude key"), "");
        EXPECT_EQ(state_get("openai key"), "");
    }
}

} // namespace
