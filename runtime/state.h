#pragma once
// The state store: the one process-wide map from key text to value text, behind one lock.
// Keys are compared as exact bytes; a key once set stays present (clearing sets the empty text).
#include "runtime/text.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarq {

// A copy of the value; the empty text when the key is absent. Any thread.
Text state_get(std::string_view key);
// A copy of the value when the key is present (also when empty), else a copy of the default.
std::string state_get_or(std::string_view key, std::string_view fallback);
// True when the two keys hold the same value (an absent key reads as empty), compared in place
// without copying either. Any thread.
bool state_same(std::string_view a, std::string_view b);
// Stores a copy of the value under the key.
void state_set(std::string_view key, std::string_view value);
// Appends the parts, in order, to the stored value in place; an absent key gets their concatenation.
void state_append(std::string_view key, std::initializer_list<std::string_view> parts);

} // namespace tarq
