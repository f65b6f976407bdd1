/*
 * Checks the icon lookup against a fixed list of names and code points, and the built-in window
 * icon against the PNG asset. decode_one turns the UTF-8 text that icon() gives back into a code
 * point, so that a lookup can be compared with a number. The list is held against the table both
 * ways: a listed name must give its code point, and the names in icon_table() must be the listed
 * ones, so an icon added on one side alone fails. Names outside the table must give kUnknownIcon.
 */
#include "runtime/window/icons.h"

#include "runtime/utf8.h"
#include "runtime/window/image_file.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// utf8_next moves `at` past the character it reads, so `at` reaches the end of the text only when
// there was a single character in it.
char32_t decode_one(const std::string& text) {
    std::size_t at = 0;
    char32_t cp = tarq::utf8_next(text, at);
    EXPECT_EQ(at, text.size()) << "more than one character";
    return cp;
}

// The vocabulary every panel relies on, with the code points of Phosphor 2.1 (Regular).
constexpr struct {
    const char* name;
    char32_t code;
} kExpected[] = {
    {"arrow-right", 0xE06C}, {"bank", 0xE0B4},        {"bell", 0xE0CE},        {"book", 0xE0E6},
    {"brain", 0xE74E},       {"bug", 0xE5F4},         {"calendar", 0xE10A},    {"card", 0xE1D2},
    {"caret-down", 0xE136},  {"caret-right", 0xE13A}, {"chart", 0xE150},       {"chart-line", 0xE154},
    {"chart-pie", 0xE158},   {"chat", 0xE16C},        {"check", 0xE182},       {"check-circle", 0xE184},
    {"clock", 0xE19A},       {"cloud", 0xE1AA},       {"code", 0xE914},        {"copy", 0xE1CA},
    {"cube", 0xE1DA},        {"dots", 0xE1FE},        {"download", 0xE20C},    {"envelope", 0xE214},
    {"export", 0xEAF0},      {"eye", 0xE220},         {"file", 0xE230},        {"file-plus", 0xE236},
    {"filter", 0xE266},      {"flame", 0xE242},       {"folder", 0xE24A},      {"folder-open", 0xE256},
    {"folder-plus", 0xE258}, {"gear", 0xE272},        {"globe", 0xE288},       {"google", 0xE292},
    {"home", 0xE2C2},        {"image", 0xE2CA},       {"info", 0xE2CE},        {"key", 0xE2D6},
    {"layout", 0xE6D6},      {"lightning", 0xE2DE},   {"link", 0xE2E2},        {"list", 0xE2F0},
    {"lock", 0xE2FA},        {"minus", 0xE32A},       {"money", 0xE550},       {"moon", 0xE330},
    {"note", 0xE348},        {"pencil", 0xE3B4},      {"play", 0xE3D0},        {"plug", 0xEB5A},
    {"plus", 0xE3D4},        {"receipt", 0xE3EC},     {"redo", 0xE036},        {"refresh", 0xE036},
    {"robot", 0xE762},       {"rocket", 0xE3FE},      {"save", 0xE248},        {"search", 0xE30C},
    {"send", 0xE396},        {"share", 0xE408},       {"sign-out", 0xE42A},    {"sort", 0xE098},
    {"sparkle", 0xE6A2},     {"star", 0xE46A},        {"stop", 0xE46C},        {"sun", 0xE472},
    {"table", 0xE476},       {"terminal", 0xEAE8},    {"text", 0xE23A},        {"trash", 0xE4A6},
    {"undo", 0xE038},        {"upload", 0xE4C0},      {"user", 0xE4C2},        {"user-plus", 0xE4D0},
    {"users", 0xE4D6},       {"warning", 0xE4E0},     {"x", 0xE4F6},
};

TEST(IconTable, HoldsExactlyTheVocabularyWithTheFontsCodePoints) {
    std::set<std::string_view> expected_names;
    for (const auto& row : kExpected) {
        SCOPED_TRACE(row.name);
        expected_names.insert(row.name);
        std::string text = tarq::icon(row.name);
        // Code points from U+0800 to U+FFFF take three bytes in UTF-8, and the listed ones all lie
        // in that range: 0xE06C becomes EE 81 AC.
        EXPECT_EQ(text.size(), 3u);
        EXPECT_EQ(decode_one(text), row.code);
    }
    // Both sides are sets, so the order of the rows plays no part.
    std::set<std::string_view> table_names;
    for (const auto& entry : tarq::icon_table())
        table_names.insert(entry.name);
    EXPECT_EQ(table_names, expected_names);
}

TEST(IconTable, NamesOutsideTheTableGiveTheQuestionMark) {
    // The match is exact in case, spaces and length: a prefix such as "hom" or a longer word such
    // as "homes" must not find "home".
    for (const char* name : {"Home", "home ", " home", "", "HOME", "hom", "homes", "question", "x-circle", "user-"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decode_one(tarq::icon(name)), tarq::kUnknownIcon);
    }
    // A name is compared as bytes: an embedded NUL does not end it early.
    EXPECT_EQ(decode_one(tarq::icon(std::string_view("home\0", 5))), tarq::kUnknownIcon);
}

// Both names stand at 0xE036 in the list above.
TEST(IconTable, RedoAndRefreshAreTheSameGlyph) { EXPECT_EQ(tarq::icon("redo"), tarq::icon("refresh")); }

TEST(WindowIcon, TheBuiltInIconIsTheAssetAndA256PixelSquarePng) {
    std::string_view png = tarq::builtin_window_icon();
    // Compared byte for byte, so replacing the asset without renewing the built-in copy fails
    // here.
    EXPECT_EQ(png, tarq::testing::read_file(tarq::testing::source_dir() + "/assets/icon.png"));
    std::string error;
    auto image = tarq::png_decode(png, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
}

} // namespace
