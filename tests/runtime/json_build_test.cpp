/*
 * Compares quoted output byte for byte, then feeds a quoted pair back through the scanner to show
 * that nothing is lost. The last test leans on name and value being quoted by the same rules,
 * which lets it compare their two source spans directly.
 */
#include "runtime/json.h"

#include <gtest/gtest.h>

using namespace tarq;

TEST(JsonQuote, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string text, quoted;
    } cases[] = {
        {"", R"("")"},
        {"plain text / \xC3\xA9 \xF0\x9F\x98\x80 \x7F", "\"plain text / \xC3\xA9 \xF0\x9F\x98\x80 \x7F\""},
        {"a\nb\tc\rd\\e\"f", R"("a\nb\tc\rd\\e\"f")"},
        {"\x01", R"("\u0001")"},
        {"\x1F", R"("\u001f")"},
        {"\b\f\x1B", R"("\u0008\u000c\u001b")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\xFF\xFE", "\"\xFF\xFE\""}, // not UTF-8, still passed through untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(json_quote(c.text), c.quoted);
    }
}

TEST(JsonQuote, EveryEscapeAtEveryPlaceInALongRun) {
    // The quoting passes plain bytes eight at a time: an escape must be found wherever it falls.
    for (char special : {'"', '\\', '\n', '\x01', '\x1F', ' ', '\x80'}) {
        for (std::size_t at = 0; at < 24; ++at) {
            std::string text(24, 'a'), expected = "\"";
            text[at] = special;
            // A second byte walks down from index 23 to 12 as at goes up, and never lands on the
            // first: at 15 it takes 16, at 16 it takes 15.
            text[23 - at / 2] = special == ' ' ? 'b' : '\t';
            for (char c : text)
                expected += c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\t' ? "\\t"
                          : c == '\x01' ? "\\u0001" : c == '\x1F' ? "\\u001f" : std::string(1, c);
            SCOPED_TRACE(expected);
            EXPECT_EQ(json_quote(text), expected + "\"");
        }
    }
}

TEST(JsonPair, BothSidesAreQuotedStrings) {
    EXPECT_EQ(json_pair("n", ""), R"("n":"")");
    EXPECT_EQ(json_pair("count", "3"), R"("count":"3")");
    EXPECT_EQ(json_pair("a\"b", "line\nnext"), R"("a\"b":"line\nnext")");
}

TEST(JsonPair, ReadsBackThroughTheScanner) {
    std::string every_ascii;
    // Stops below 0x80 because a lone higher byte would not be UTF-8.
    for (int c = 0; c < 0x80; ++c)
        every_ascii += static_cast<char>(c);
    for (const std::string& value : {every_ascii, std::string("\xC3\xA9\xF0\x9F\x98\x80/"), std::string(""),
                                     std::string("\\u0041 stays as written")}) {
        SCOPED_TRACE(json_quote(value));
        const Text text = "{" + json_pair(value, value) + "}";
        JsonDoc doc = json_open(text);
        ASSERT_TRUE(doc.valid()) << doc.error;
        // One node for the object and one for its member: the name has no node of its own, only
        // the key_start to key_end span.
        ASSERT_EQ(doc.nodes.size(), 2u);
        const JsonNode& member = doc.nodes[1];
        EXPECT_EQ(member.code(), JsonCode::String);
        EXPECT_EQ(json_member_name(text, member), value);
        // Name and value were quoted alike, so the value reads back wherever the name does.
        EXPECT_EQ(text.substr(member.start, member.end - member.start),
                  text.substr(member.key_start, member.key_end - member.key_start));
        // The key is a plain k here because dots and brackets inside value would be read as path
        // syntax.
        EXPECT_EQ(json_text("{" + json_pair("k", value) + "}", "k"), value);
    }
}
