// The settings page's "keys" card in a headless window: what Save keys stores, empties and tells,
// the caption's mark of a stored key, and the model field.
#include "studio/ai/ai.h"

#include "tests/studio/ai/card_fixture.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <gtest/gtest.h>
#include <filesystem>

using namespace studio;
using namespace tarq::testing;
using tarq::keychain_get;
using tarq::state_get;
using tarq::state_set;

namespace {

constexpr char32_t kCheckMark = U'✓';

class KeysCard : public CardTest {
protected:
    KeysCard() : CardTest(settings_ai_keys_draw) {}
    static std::vector<std::string> saved_toast() { return {tarq::icon("check") + "  Keys saved privately on this device"}; }
};

TEST_F(KeysCard, SaveKeysStoresTheTypedKeyTrimmedEmptiesTheFieldAndMarksTheCaption) {
    frame();
    EXPECT_FALSE(glyph_drawn(kCheckMark, tarq::TextStyle::Small));
    ASSERT_TRUE(tap("claude key"));
    type("  sk-ant-typed  ");
    ASSERT_EQ(state_get("claude key"), "  sk-ant-typed  ");
    ASSERT_TRUE(tap("Save keys"));
    EXPECT_EQ(keychain_get("claude_key"), "sk-ant-typed");
    EXPECT_EQ(keychain_get("openai_key"), "");
    EXPECT_EQ(state_get("claude key"), "");
    EXPECT_EQ(tarq::toast_texts(), saved_toast());
    frame();
    EXPECT_TRUE(glyph_drawn(kCheckMark, tarq::TextStyle::Small));
    // The stored key stays out of the field.
    EXPECT_EQ(state_get("claude key"), "");
}

TEST_F(KeysCard, SaveKeysWithBothFieldsEmptyStoresNothingButStillTells) {
    tarq::keychain_set("claude_key", "sk-ant-old");
    ASSERT_TRUE(tap("Save keys"));
    EXPECT_EQ(keychain_get("claude_key"), "sk-ant-old");
    EXPECT_EQ(keychain_get("openai_key"), "");
    EXPECT_EQ(tarq::toast_texts(), saved_toast());
}

TEST_F(KeysCard, AKeyTheStoreRefusesIsToldOnceAndStaysInItsField) {
    std::filesystem::remove_all(workspace().home().path() / ".config");
    write_file(workspace().home().path() / ".config", "not a folder");
    tarq::keychain_reset_for_tests();
    state_set("openai key", "sk-oa-typed");
    ASSERT_TRUE(tap("Save keys"));
    const auto toasts = tarq::toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(toasts[0].starts_with(tarq::icon("warning") + "  keychain_set: ")) << toasts[0];
    EXPECT_EQ(toasts[0].find("sk-oa-typed"), std::string::npos);
    EXPECT_EQ(state_get("openai key"), "sk-oa-typed");
    EXPECT_EQ(keychain_get("openai_key"), "");
}

TEST_F(KeysCard, AnEmptiedModelFieldLeavesGptRequestsOnGpt5) {
    state_set("gpt.model", "gpt-4.1");
    ASSERT_TRUE(tap("gpt.model"));
    key(ImGuiKey_End);
    for (int i = 0; i < 7; ++i)
        key(ImGuiKey_Backspace);
    EXPECT_EQ(state_get("gpt.model"), "");
    state_set("ai.engine", "GPT");
    EXPECT_NE(ai_request_build().body.find("\"model\":\"gpt-5\""), std::string::npos);
}

} // namespace
