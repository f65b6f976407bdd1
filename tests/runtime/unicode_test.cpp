/*
 * Runs tables of UTF-8 input through text_lower, text_upper and is_alphanumeric and compares the
 * exact result. Bytes that are not UTF-8 come out as U+FFFD (EF BF BD), and the text after them is
 * still converted. Characters without case pass through unchanged.
 */
#include "runtime/unicode.h"

#include <gtest/gtest.h>

using namespace tarq;

TEST(UnicodeCase, LowerCasesBeyondAscii) {
    // The last literal is written in two parts because "\xffA" would be read as one hex escape, A
    // being a hex digit.
    struct Case {
        const char* text;
        const char* lower;
    } cases[] = {
        {"Save ALL", "save all"},
        {"\u00c4RGER \u03a3\u039f\u03a6\u0399\u0391", "\u00e4rger \u03c3\u03bf\u03c6\u03b9\u03b1"},
        {"\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442"},
        {"\u4e2d\u6587 123", "\u4e2d\u6587 123"},
        {"\xff" "A", "\xef\xbf\xbd" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_lower(c.text), c.lower);
    }
}

TEST(UnicodeClasses, LettersAndDigitsOfAnyScript) {
    for (char32_t cp : {U'a', U'Z', U'7', U'\u00e9', U'\u03a9', U'\u4e2d', U'\u0661'})
        EXPECT_TRUE(is_alphanumeric(cp)) << unsigned(cp);
    // U+00A0 is the no-break space and U+E000 a private-use character: neither counts as a letter.
    for (char32_t cp : {U' ', U'-', U'_', U'.', U'\u00a0', U'\ue000', U'\u2014'})
        EXPECT_FALSE(is_alphanumeric(cp)) << unsigned(cp);
}

TEST(UnicodeCase, UpperCasesInFullSoOneCharacterMayBecomeSeveral) {
    // U+01C6 goes to the capital U+01C4, not to the title-case form U+01C5.
    struct Case {
        const char* text;
        const char* upper;
    } cases[] = {
        {"Output", "OUTPUT"},
        {"stra\u00dfe", "STRASSE"},
        {"\ufb01le", "FILE"},                 // the "fi" ligature
        {"\u0149", "\u02bcN"},                // n preceded by apostrophe
        {"\u01c6", "\u01c4"},                 // dz with caron: one character
        {"\u03c3\u03bf\u03c6\u03af\u03b1", "\u03a3\u039f\u03a6\u038a\u0391"},
        {"\u4e2d\u6587 123", "\u4e2d\u6587 123"},
        {"\ue2dc x", "\ue2dc X"},             // icon glyphs stay
        {"\xff" "a", "\xef\xbf\xbd" "A"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_upper(c.text), c.upper);
    }
}
