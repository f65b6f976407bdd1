#pragma once
// Unicode lower case and letters-or-digits, for matching texts the way a person reads them.
#include <string>
#include <string_view>

namespace tarq {

// The character's simple lower-case mapping (itself when it has none). Any thread.
char32_t unicode_lower(char32_t cp);

// The text with every character lower-cased; ill-formed bytes become U+FFFD. Any thread.
std::string text_lower(std::string_view text);

// True for Unicode letters and digits (of any script). Any thread.
bool is_alphanumeric(char32_t cp);

} // namespace tarq
