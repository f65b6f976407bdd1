#pragma once
// The settings cards' tests: the assistant fixture plus a headless window that draws one card as a
// UI script would see it, with taps at the rects its labels and fields register.
#include "tests/studio/ai/ai_fixture.h"
#include "tests/support/window/headless.h"

#include "runtime/window/fonts.h"
#include "runtime/window/input.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::testing {

class CardTest : public AiTest {
protected:
    explicit CardTest(std::function<void()> card) : m_card(std::move(card)) {}
    void SetUp() override;
    void TearDown() override;

    // One frame of the card; what it registered becomes what label_find sees.
    void frame(std::vector<InputEvent> events = {});
    // Moves onto the label or field, presses and releases there, a frame each; false when not shown.
    bool tap(std::string_view label);
    void type(const std::string& text);
    void key(ImGuiKey key);
    bool shown(std::string_view label);
    // True when the last frame drew the character anywhere in the style's font.
    bool glyph_drawn(char32_t code, TextStyle style) const;

private:
    std::function<void()> m_card;
    std::unique_ptr<ScriptedRegistries> m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

} // namespace tarq::testing
