#pragma once
// Unicode case mapping and letters-or-digits, for matching and showing texts the way a person reads them.
#include <string>
#include <string_view>

namespace tarq {

// The character's simple lower-case mapping (itself when it has none). Any thread.
char32_t unicode_lower(char32_t cp);

// The text with every character lower-cased; ill-formed bytes become U+FFFD. Any thread.
std::string text_lower(std::string_view text);

// The text with every character upper-cased by the full mapping, so one character may become several
// ("ß" gives "SS", "ﬁ" gives "FI"); ill-formed bytes become U+FFFD. Any thread.
std::string text_upper(std::string_view text);

// True for Unicode letters and digits (of any script). Any thread.
bool is_alphanumeric(char32_t cp);

} // namespace tarq
