// The two chat services' API keys, kept in the secret store as "claude_key" and "openai_key".
#include "studio/ai/ai.h"

#include "runtime/failure.h"
#include "runtime/secrets.h"

namespace studio {

using namespace tarq;

namespace {
// Stores the typed key unless it is blank; the field is emptied unless the store refused it, so a
// refused key can be saved again without typing it anew.
Text save_key(std::string_view secret, std::string_view field, std::string_view typed) {
    if (const Text key = text_trim(typed); !key.empty()) {
        try {
            keychain_set(secret, key);
        } catch (const Failure& failure) {
            return failure.message();
        }
    }
    state_set(field, "");
    return "";
}
} // namespace

Text ai_keys_save(std::string_view claude, std::string_view openai) {
    const Text claude_error = save_key("claude_key", "claude key", claude);
    const Text openai_error = save_key("openai_key", "openai key", openai);
    return claude_error.empty() ? openai_error : claude_error;
}

} // namespace studio
