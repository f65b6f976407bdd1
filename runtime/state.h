#pragma once
// The state store: the one process-wide map from key text to value text, behind one lock.
// Keys are compared as exact bytes; a key once set stays present (clearing sets the empty text).
#include "runtime/text.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarq {

// A copy of the value; the empty text when the key is absent. Any thread.
Text state_get(std::string_view key);
// A copy of the value when the key is present (also when empty), else a copy of the default.
std::string state_get_or(std::string_view key, std::string_view fallback);
// Calls `use` with the value in place (the empty text when the key is absent), under the store's lock:
// `use` must not touch the store. For a large value that is only compared or copied once.
void state_read(std::string_view key, const std::function<void(std::string_view)>& use);
// A number that changes whenever the key is written (also with the same value) and never repeats in
// a run: 0 while the key is absent. Lets a reader skip a large value it has already seen. Any thread.
std::uint64_t state_revision(std::string_view key);
// Replaces the value's bytes from `from` up to its last `tail` bytes with `bytes`, in place, when the
// key's revision is still `revision` (the writer knows the value as it was then); returns the new
// revision, or 0 when the key changed since (or the range does not fit) and nothing was done. Lets a
// writer of a large value store an edit without copying the whole of it. Any thread.
std::uint64_t state_splice(std::string_view key, std::uint64_t revision, std::size_t from, std::size_t tail,
                           std::string_view bytes);
// True when the two keys hold the same value (an absent key reads as empty), compared in place
// without copying either. Any thread.
bool state_same(std::string_view a, std::string_view b);
// Stores a copy of the value under the key.
void state_set(std::string_view key, std::string_view value);
// Appends the parts, in order, to the stored value in place; an absent key gets their concatenation.
void state_append(std::string_view key, std::initializer_list<std::string_view> parts);

} // namespace tarq
