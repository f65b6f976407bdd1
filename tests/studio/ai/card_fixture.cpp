// The settings cards' fixture.
#include "tests/studio/ai/card_fixture.h"

#include "runtime/state.h"
#include "runtime/window/fonts.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/registry.h"

namespace tarq::testing {

namespace {
constexpr const char* kFormKeys[] = {"claude key", "openai key", "mcp.name", "mcp.url", "mcp.token"};
} // namespace

void CardTest::SetUp() {
    AiTest::SetUp();
    for (const char* key : kFormKeys)
        state_set(key, "");
    toasts_clear();
    m_scripted = std::make_unique<ScriptedRegistries>();
    m_window = std::make_unique<HeadlessWindow>();
    fonts_setup(m_window->context()); // the glyphs of the captions and icons
}

void CardTest::TearDown() {
    m_window.reset();
    m_scripted.reset();
    toasts_clear();
    AiTest::TearDown();
}

void CardTest::frame(std::vector<InputEvent> events) { run_ui_frame_registered(*m_window, m_card, std::move(events)); }

bool CardTest::tap(std::string_view label) {
    frame();
    return tap_label(*m_window, m_card, label);
}

void CardTest::type(const std::string& text) {
    frame({InputEvent::text_event(text)});
    frame();
}

void CardTest::key(ImGuiKey key) {
    frame({InputEvent::key_event(key, true), InputEvent::key_event(key, false)});
    frame();
}

bool CardTest::shown(std::string_view label) {
    frame();
    return label_find(label, 1, "").has_value();
}

bool CardTest::glyph_drawn(char32_t code, TextStyle style) const {
    ImGui::SetCurrentContext(&m_window->context());
    const ImFont* font = text_style_font(style);
    const ImFontGlyph* glyph = font ? font->FindGlyphNoFallback(static_cast<ImWchar>(code)) : nullptr;
    if (!glyph)
        return false;
    ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data && list < data->CmdListsCount; ++list)
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
            if (vertex.uv.x == glyph->U0 && vertex.uv.y == glyph->V0)
                return true;
    return false;
}

} // namespace tarq::testing
