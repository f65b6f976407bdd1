// Case mapping and character classes from the C library's built-in UTF-8 locale, which carries the
// Unicode tables; where that locale is missing, ASCII rules stand in.
#include "runtime/unicode.h"

#include "runtime/utf8.h"

#include <algorithm>
#include <iterator>
#include <locale.h>
#include <wctype.h>

namespace tarq {
namespace {
// Made once and never freed: a locale object is safe to share between threads for reading.
locale_t unicode_locale() {
    static const locale_t s_locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return made ? made : newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
    }();
    return s_locale;
}

// The characters whose full upper case is more than one character (Unicode's unconditional special
// casing); every other character maps through the C library's tables.
struct SpecialUpper {
    char32_t cp;
    const char* upper;
};
constexpr SpecialUpper kSpecialUpper[] = {
#include "runtime/upper_special.inc"
};

char32_t simple_upper(char32_t cp) {
    if (cp < 0x80)
        return cp >= 'a' && cp <= 'z' ? cp - ('a' - 'A') : cp;
    if (locale_t locale = unicode_locale())
        return char32_t(towupper_l(wint_t(cp), locale));
    return cp;
}

bool is_ascii_alphanumeric(char32_t cp) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}
} // namespace

char32_t unicode_lower(char32_t cp) {
    if (cp < 0x80)
        return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    if (locale_t locale = unicode_locale())
        return char32_t(towlower_l(wint_t(cp), locale));
    return cp;
}

std::string text_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size())
        utf8_append(out, unicode_lower(utf8_next(text, at)));
    return out;
}

std::string text_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = utf8_next(text, at);
        auto special = std::lower_bound(std::begin(kSpecialUpper), std::end(kSpecialUpper), cp,
                                        [](const SpecialUpper& entry, char32_t key) { return entry.cp < key; });
        if (special != std::end(kSpecialUpper) && special->cp == cp)
            out += special->upper;
        else
            utf8_append(out, simple_upper(cp));
    }
    return out;
}

bool is_alphanumeric(char32_t cp) {
    if (cp < 0x80)
        return is_ascii_alphanumeric(cp);
    if (locale_t locale = unicode_locale())
        return iswalnum_l(wint_t(cp), locale) != 0;
    return false;
}

} // namespace tarq
