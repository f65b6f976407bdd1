// Number conversions: exact decimal output and strict, trimmed reading.
#include "runtime/numbers.h"

#include "runtime/failure.h"
#include "runtime/utf8.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>

namespace tarq {

// Twenty-four characters hold every 64-bit value, since the longest, -9223372036854775808, takes
// 20. That is why the error code from to_chars goes unchecked.
Text int_to_text(std::int64_t value) {
    std::array<char, 24> buffer;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return Text(buffer.data(), end);
}

Text float_to_text(double value, std::uint16_t decimals) {
    // NaN and the infinities are spelled out here, so only finite values reach to_chars. A NaN
    // loses its sign, an infinity keeps it.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation of a double can need ~330 digits before the point plus the decimals asked for.
    std::string buffer(400 + decimals, '\0');
    // Rounding works on the exact binary value: 1.005 is stored slightly below that, so with 2
    // decimals it gives "1.00". The sign survives rounding to zero, so -0.004 gives "-0.00".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                   static_cast<int>(decimals));
    // Cuts the zero-filled tail after the last character written; a conversion error yields an
    // empty text.
    buffer.resize(ec == std::errc() ? static_cast<std::size_t>(end - buffer.data()) : 0);
    return buffer;
}

namespace {

// Returns the value of an optional sign and one or more ASCII digits within 64 bits.
std::optional<std::int64_t> read_int(std::string_view text) {
    // Trimming comes before the sign is looked at, so " -5 " reads as -5 while "- 5" is refused at
    // the inner space.
    text = trim_white_space(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Unsigned 64 bits leave room for 2^63, the magnitude of the smallest int. Without these
        // checks 18446744073709551616 (2^64) would wrap to 0 and pass the range tests below.
        if (__builtin_mul_overflow(magnitude, 10u, &magnitude)
            || __builtin_add_overflow(magnitude, static_cast<unsigned>(c - '0'), &magnitude))
            return std::nullopt;
    }
    constexpr std::uint64_t limit = std::uint64_t(1) << 63;
    if (negative) {
        if (magnitude > limit)
            return std::nullopt;
        // The magnitude 2^63 has no positive counterpart in a signed 64-bit int, so it can't be
        // negated after the cast and is mapped to INT64_MIN directly.
        return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude >= limit)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// Controls, separators other than the plain space (Zs, Zl, Zp) and format characters (Cf), as of
// Unicode 15.1.
bool is_non_printing(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return true;
    switch (cp) {
    case 0xA0: case 0xAD: case 0x061C: case 0x06DD: case 0x070F: case 0x0890: case 0x0891: case 0x08E2: case 0x180E:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
    case 0x110BD: case 0x110CD: case 0xE0001:
        return true;
    default:
        break;
    }
    return (cp >= 0x0600 && cp <= 0x0605) || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E)
        || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x206F) || (cp >= 0xFFF9 && cp <= 0xFFFB)
        || (cp >= 0x13430 && cp <= 0x1343F) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A)
        || (cp >= 0xE0020 && cp <= 0xE007F);
}

// Doesn't return, which lets the readers end with this call and no return value. They pass the
// text as they received it, so the message shows surrounding white space too.
[[noreturn]] void fail_reading(std::string_view text, std::string_view kind, std::source_location loc) {
    fail("can't read " + quote_text(text) + " as " + std::string(kind), loc);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The standard decimal float syntax, without sign: digits with at most one point and at least one
// digit, an optional exponent; or INF, INFINITY, NAN in any case.
bool is_float_syntax(std::string_view s) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so the second argument must
    // already be in small letters.
    auto equals_ignoring_case = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if ((a[i] | 0x20) != b[i])
                return false;
        return true;
    };
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity") || equals_ignoring_case(s, "nan"))
        return true;
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and "e5" don't.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i]))
            ++i, ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    // Anything left over, as in "1.5x" or "1.2.3", makes the whole text invalid.
    return i == s.size();
}

} // namespace

Text quote_text(std::string_view text) {
    Text out = "\"";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        // Moves the position past the code point it reads, so start to at spans that code point's
        // source bytes.
        char32_t cp = utf8_next(text, at);
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        if (is_non_printing(cp)) {
            char hex[16];
            auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(cp), 16);
            out += "\\u{";
            out.append(hex, end);
            out += '}';
        } else if (cp == 0xFFFD) {
            // Encoded afresh rather than copied, so source bytes that decode to U+FFFD without
            // being its proper encoding don't reach the output.
            utf8_append(out, cp);
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    out += '"';
    return out;
}

std::int64_t text_to_int(std::string_view text, std::source_location loc) {
    if (auto value = read_int(text))
        return *value;
    fail_reading(text, "an int", loc);
}

// Takes the short path for a plain optional sign and 1 to 18 digits. Everything else, including
// white space around the number, goes to text_to_int with the original text, so results and
// failure messages are the same.
std::int64_t text_to_int_fast(std::string_view text, std::source_location loc) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // Eighteen nines stay below 2^63, so the loop needs no overflow checks; 19 digits may not fit.
    if (digits.empty() || digits.size() > 18)
        return text_to_int(text, loc);
    std::int64_t value = 0;
    std::size_t i = 0;
    // An odd count takes one digit first, leaving whole pairs, so digits[i + 1] stays in range.
    // "12345" goes 1, then 123, then 12345.
    if (digits.size() % 2) {
        if (!is_digit(digits[0]))
            return text_to_int(text, loc);
        value = digits[0] - '0';
        i = 1;
    }
    for (; i < digits.size(); i += 2) {
        if (!is_digit(digits[i]) || !is_digit(digits[i + 1]))
            return text_to_int(text, loc);
        value = value * 100 + (digits[i] - '0') * 10 + (digits[i + 1] - '0');
    }
    return negative ? -value : value;
}

// Numbers outside 64 bits get the fallback too, as does an empty text.
std::int64_t text_to_int_or(std::string_view text, std::int64_t fallback) {
    return read_int(text).value_or(fallback);
}

std::optional<double> text_to_float_or_none(std::string_view text) {
    std::string_view s = trim_white_space(text);
    bool negative = false;
    std::string_view body = s;
    // The sign is taken off by hand because from_chars doesn't accept a leading "+".
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // Checked before from_chars, which would accept a second minus, as in "+-5", and forms such as
    // "nan(x)".
    if (!is_float_syntax(body))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports over- and underflow without a value: strtod rounds them to inf or 0.
        // In the "C" locale, whatever the process's: elsewhere "1.5e400" would stop at the point.
        static const locale_t s_c_numbers = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
        // The copy supplies the terminating null that strtod_l needs and a string_view doesn't
        // promise. "1e400" becomes inf and "1e-400" becomes 0.
        value = strtod_l(std::string(body).c_str(), nullptr, s_c_numbers);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // Negating at the end covers both conversion paths: "-1e400" gives -inf, and "-0" keeps its
    // sign as -0.0.
    return negative ? -value : value;
}

double text_to_float(std::string_view text, std::source_location loc) {
    if (auto value = text_to_float_or_none(text))
        return *value;
    fail_reading(text, "a float", loc);
}

} // namespace tarq
