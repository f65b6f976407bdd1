#pragma once
// Conversions between numbers and text. Reading is strict: a text that is not a number fails,
// unless the caller asked for the form with a default.
#include "runtime/text.h"

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace tarq {

// Decimal, "-" for negatives, no grouping.
Text int_to_text(std::int64_t value);
// Fixed notation with exactly `decimals` digits after the point (none and no point for 0),
// rounded to nearest, ties to even, never an exponent; "NaN", "inf", "-inf".
Text float_to_text(double value, std::uint16_t decimals);

// The trimmed text as an optional sign and ASCII digits within 64 bits;
// else fails with: can't read "TEXT" as an int.
std::int64_t text_to_int(std::string_view text, std::source_location loc = std::source_location::current());
// As text_to_int, reading up to 18 digits directly.
std::int64_t text_to_int_fast(std::string_view text, std::source_location loc = std::source_location::current());
// As text_to_int, with the default for anything that is not a number.
std::int64_t text_to_int_or(std::string_view text, std::int64_t fallback);
// The trimmed text read as a decimal float (INF, INFINITY, NAN in any case too);
// else fails with: can't read "TEXT" as a float.
double text_to_float(std::string_view text, std::source_location loc = std::source_location::current());
// As text_to_float, with nothing for a text that is not a number.
std::optional<double> text_to_float_or_none(std::string_view text);

// The text as a quoted string: "\"", "\\", \t \r \n \0, and \u{hex} for what does not print.
Text quote_text(std::string_view text);

} // namespace tarq
