// The settings page's "keys" card: the Claude and OpenAI API keys and the GPT model name.
#include "studio/ai/ai.h"

#include "runtime/secrets.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/inputs.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

namespace studio {

using namespace tarq;

namespace {
// A stored key is never shown, not even in part: the caption only tells that there is one.
Text saved_mark(std::string_view secret) { return keychain_get(secret).empty() ? "" : "  ✓ saved"; }
} // namespace

void settings_ai_keys_draw() {
    label(icon("key") + "  AI keys — stored privately on this device (never sent to Tarq)");
    current_ui().add_space(4);
    label_small(Text("Claude API key (") + TARQ_ANTHROPIC_CONSOLE_HOST + " → API keys)" + saved_mark("claude_key"));
    const Text claude = input_secret("claude key");
    label_small(Text("OpenAI API key (") + TARQ_OPENAI_PLATFORM_HOST + ")" + saved_mark("openai_key"));
    const Text openai = input_secret("openai key");
    label_small("GPT model");
    input("gpt.model", "gpt-5");
    current_ui().add_space(4);
    const bool save = button_primary("Save keys");
    label_small("Terminal AI: your own terminal in the assistant panel — run any AI you use there (Claude Code, "
                "Codex, Gemini …) and sign in with your own account.");

    if (!save)
        return;
    if (const Text error = ai_keys_save(claude, openai); !error.empty())
        toast(icon("warning") + "  " + error);
    else
        toast(icon("check") + "  Keys saved privately on this device");
}

} // namespace studio
