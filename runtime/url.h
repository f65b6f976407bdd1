#pragma once
// Small URL helpers: percent encoding, decoding, one query parameter, and the origin test that
// decides which redirects the HTTP engine follows. None of them parses or builds whole URLs for callers.
#include "runtime/text.h"

#include <string_view>

namespace tarq {

// Every byte outside A-Z, a-z, 0-9 and "-._~" as "%" and two upper-case hex digits ("%20" for a blank).
// Never fails; any thread.
Text url_encode(std::string_view text);

// "+" as a blank and "%" with two hex digits (either case) as that byte; any other "%" stays.
// Invalid UTF-8 in the result becomes U+FFFD. Never fails; any thread.
std::string url_decode(std::string_view text);

// The decoded value of the first query piece whose decoded name is exactly `name`; empty when none.
// The query is what follows the first "?", or the whole text without one. Never fails; any thread.
Text url_query_param(std::string_view url, std::string_view name);

// True when both absolute http(s) URLs have the same scheme, host and port (default ports filled in);
// false when either does not parse. Any thread.
bool url_same_origin(std::string_view a, std::string_view b);

// True for an http or https address whose host is 127.x.x.x, localhost or [::1] (any port or path):
// the only addresses that test and development overrides from the environment may name.
bool url_is_loopback(std::string_view url);

// The address a build setting gives, or the environment variable's value when it is set and names
// a loopback address; a value that names any other address is ignored with one line on standard
// error. Trailing "/" are dropped. Reads the environment on every call; any thread.
Text url_setting_with_override(const char* env_name, std::string_view built_in);

} // namespace tarq
