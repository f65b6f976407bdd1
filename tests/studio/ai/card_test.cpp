// The assistant card in a headless window: the engine tabs and their refusal, the header's buttons
// by engine and place, "New chat", and the send button.
#include "studio/ai/ai.h"

#include "tests/studio/ai/ai_fixture.h"
#include "tests/support/window/headless.h"

#include "runtime/json.h"
#include "runtime/state.h"
#include "runtime/window/automation.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/registry.h"
#include "runtime/window/shell.h"

#include <gtest/gtest.h>

using namespace tarq;
using namespace studio;
using tarq::testing::HeadlessWindow;
using tarq::testing::run_ui_frame;

namespace {

constexpr const char* kPopOut = "Pop out into its own window \u2014 this card becomes Preview";

class AiCard : public tarq::testing::AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        window_scripted_set(true);
        label_registry_roll();
        label_registry_roll();
        state_set("ai.popped", "");
        state_set("chat.box", "");
        toasts_clear();
        fonts_setup(m_window.context());
    }
    void TearDown() override {
        label_registry_roll();
        label_registry_roll();
        window_scripted_set(false);
        state_set("ai.popped", "");
        state_set("chat.box", "");
        AiTest::TearDown();
    }
    void frame(std::vector<InputEvent> events = {}) {
        run_ui_frame(m_window, ai_card_draw, std::move(events));
        label_registry_roll();
    }
    bool shown(const char* label) { return label_find(label, 1, "").has_value(); }
    void click(const char* label) {
        frame();
        std::optional<Rect> at = label_find(label, 1, "");
        ASSERT_TRUE(at) << label;
        const ImVec2 p(at->centre_x(), at->centre_y());
        frame({InputEvent::pointer_moved(p)});
        frame({InputEvent::pointer_button(p, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(p, PointerButton::Primary, false)});
        frame();
    }
    HeadlessWindow m_window;
};

TEST_F(AiCard, TabsSwitchTranscriptsAndRefuseWhileARequestRuns) {
    state_set("chat", "{\"who\":\"you\",\"text\":\"hi\"},{\"who\":\"Claude\",\"text\":\"hello\"}");
    click("GPT");
    EXPECT_EQ(state_get("ai.engine"), "GPT");
    EXPECT_EQ(state_get("chat"), "");
    click("Claude");
    EXPECT_EQ(state_get("chat"), "{\"who\":\"you\",\"text\":\"hi\"},{\"who\":\"Claude\",\"text\":\"hello\"}");

    state_set("ai.phase", "checking");
    click("MCP");
    EXPECT_EQ(state_get("ai.engine"), "Claude");
    const auto toasts = toast_texts();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), "Wait for Claude to finish, then switch.");
}

TEST_F(AiCard, HeaderButtonsFollowTheEngineAndWhereTheCardIs) {
    struct Case {
        const char* engine;
        const char* popped;
        bool new_chat, pop_out, chat_box;
    };
    const Case cases[] = {
        {"Claude", "", true, true, true},
        {"Claude", "1", true, false, true},
        {"Terminal AI", "", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " popped=" + c.popped);
        state_set("ai.engine", c.engine);
        state_set("ai.popped", c.popped);
        frame();
        frame();
        EXPECT_EQ(shown("New chat"), c.new_chat);
        EXPECT_EQ(shown(kPopOut), c.pop_out);
        EXPECT_EQ(shown("chat.box"), c.chat_box);
    }
}

TEST_F(AiCard, OnlyTheModelsAnswersOfferTheirCodeAndFailedCodeSaysSo) {
    const std::string block = "```tq\nfn main():\n    print(1)\n```";
    struct Case {
        const char* who;
        bool failed;
        bool offered;
    } cases[] = {
        {"Claude", false, true}, {"GPT", false, true}, {"Claude", true, false},
        {"error", false, false}, {"system", false, false}, {"you", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.who) + (c.failed ? " failed" : ""));
        state_set("chat", "");
        chat_add(c.who, "Here:\n" + block, "hello/main.tq");
        if (c.failed)
            chat_mark_last_answer_failed(c.who);
        frame();
        frame();
        EXPECT_EQ(shown("Use in editor"), c.offered);
        EXPECT_EQ(shown("Copy"), c.offered);
    }
    // Only the latest answer of the engine is marked; the transcript stays one valid list.
    state_set("chat", "");
    chat_add("Claude", "first " + block, "hello/main.tq");
    chat_add("system", "note", "");
    chat_add("Claude", "second " + block, "hello/main.tq");
    chat_add("error", "problems", "");
    chat_mark_last_answer_failed("Claude");
    const std::string doc = "[" + state_get("chat") + "]";
    EXPECT_EQ(tarq::json_kind(doc, "[0].failed"), "missing");
    EXPECT_EQ(tarq::json_text(doc, "[2].failed"), "1");
    EXPECT_EQ(tarq::json_text(doc, "[2].text"), "second " + block);
    EXPECT_EQ(tarq::json_len(doc, ""), 4);
    state_set("chat", "");
}

TEST_F(AiCard, NewChatEmptiesTheChatEvenWhileAsking) {
    state_set("chat", "{\"who\":\"you\",\"text\":\"hi\"}");
    state_set("ai.msgs", "{\"role\":\"user\",\"content\":\"hi\"}");
    state_set("ai.phase", "asking");
    state_set("chat@GPT", "{\"who\":\"you\",\"text\":\"kept\"}");
    click("New chat");
    EXPECT_EQ(state_get("chat"), "");
    EXPECT_EQ(state_get("ai.msgs"), "");
    EXPECT_EQ(state_get("ai.phase"), "");
    EXPECT_EQ(state_get("ai.pauses"), "0");
    EXPECT_EQ(state_get("chat@GPT"), "{\"who\":\"you\",\"text\":\"kept\"}");
}

TEST_F(AiCard, TheSendButtonSendsTheTrimmedTextButNotBlanksOrWhileBusy) {
    struct Case {
        const char* name;
        const char* box;
        const char* phase;
        bool sent;
    };
    const Case cases[] = {
        {"a message", "  hello\n", "", true}, {"blanks only", "   ", "", false}, {"while asking", "hello", "asking", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("chat", "");
        state_set("chat.box", c.box);
        state_set("ai.phase", c.phase);
        frame();
        // The send button is the primary button right of the hint line: the last label drawn.
        const auto& labels = labels_previous();
        ASSERT_FALSE(labels.empty());
        const Rect send = labels.back().rect;
        const ImVec2 p(send.centre_x(), send.centre_y());
        frame({InputEvent::pointer_moved(p)});
        frame({InputEvent::pointer_button(p, PointerButton::Primary, true)});
        frame({InputEvent::pointer_button(p, PointerButton::Primary, false)});
        EXPECT_EQ(state_get("chat.box"), c.sent ? "" : c.box);
        // chat_send puts the trimmed message into the transcript first.
        EXPECT_EQ(state_get("chat").starts_with("{\"who\":\"you\",\"text\":\"hello\"}"), c.sent);
    }
}

} // namespace
