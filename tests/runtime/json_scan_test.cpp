/*
 * Checks the JSON scanner at three levels: json_open's verdict, error text and flat node table;
 * the raw walkers that work on byte offsets; and the cache behind json_valid and json_doc_for.
 * Nodes and raw items hold offsets, so the tests cut the same text to compare what was found. The
 * cache outlives a test, so its tests run under a fixture that empties it before and after, and
 * their expectations depend on the exact order of the calls.
 */
#include "runtime/json.h"

#include "runtime/failure.h"
#include "tests/support/json_check.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

using namespace tarq;
using tarq::testing::failure_message;
using tarq::testing::json_node_table_fault;

namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string detail(std::string_view text) { return json_open(text).error; }

} // namespace

// The nesting limit concerns depth, not the number of containers: one array around two runs of 127
// has 255 arrays but is 128 deep, so it passes. Range is judged on the finished number, not its
// digits: 1 with 399 zeros and e-100 is 1e299 and fits, while 400 nines exceed the largest double.
TEST(JsonOpen, AcceptsExactlyTheGrammar) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"  [1]  ", true},
        {"\t\r\n{}\n", true},
        {"[1] x", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\":1 \"b\":2}", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[1 2]", false},
        {"", false},
        {" \n\t ", false},
        {"\v[1]", false},  // only space, tab, line feed and carriage return are whitespace
        {"\f1", false},
        {nested_arrays(128), true},
        {nested_arrays(129), false},
        {"[" + nested_arrays(127) + "," + nested_arrays(127) + "]", true},
        {"1e400", false},
        {"-1e400", false},
        {std::string(400, '9'), false},
        {"1" + std::string(399, '0') + "e-100", true},
        {"1e300", true},
        {"1E+300", true},
        {"1e-400", true},  // underflows to zero, which is a finite double
        {std::string(300, '9'), true},
        {"1." + std::string(500, '0'), true},
        {"\"\\ud83d\\ude00\"", true},
        {"\"\\ude00\"", false},
        {"\"\\ud83d\"", false},
        {"\"\\ud83dx\"", false},
        {"\"\\ud83d\\u0041\"", false},
        {"\"\\uD83D\\uDE00\"", true},
        {"\"a\tb\"", false},
        {"\"a\\tb\"", true},
        {"\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"", true},
        {"\"\\x\"", false},
        {"\"\\u12G4\"", false},
        {"\"\\u12\"", false},
        {std::string("\"a\0b\"", 5), false},
        {"\"\xC3\xA9\xFF\"", true},  // bytes of 0x80 and above are taken as they are
        {"\"abc", false},
        {"'a'", false},
        {"01", false},
        {"-", false},
        {"-0", true},
        {"-01", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"1e+", false},
        {"+1", false},
        {"0.5e-3", true},
        {"true", true},
        {"truex", false},
        {"tru", false},
        {"nul", false},
        {"[true,false,null]", true},
        {"{\"\":\"\"}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        JsonDoc doc = json_open(c.text);
        EXPECT_EQ(doc.valid(), c.valid) << doc.error;
        // An empty fault string means the table fits the text. A rejected text must leave no
        // nodes, even when values were read before the error, as in [1,].
        if (doc.valid())
            EXPECT_EQ(json_node_table_fault(c.text, doc), "");
        else
            EXPECT_TRUE(doc.nodes.empty());
    }
}

// A column counts bytes from 1 within its line and names the offending one. A bad escape is
// reported at its backslash and a number out of range at its start, so [1e400] gives column 2.
// When the text ends too early the column is that of the last byte, hence 1 for a lone [; empty
// text and whitespace alone both give 0.
TEST(JsonOpen, ErrorDetailNamesLineAndColumn) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "json: not valid JSON (unexpected end of the text at line 1 column 0)"},
        {" \n\t ", "json: not valid JSON (unexpected end of the text at line 1 column 0)"},
        {"[", "json: not valid JSON (unexpected end of the text at line 1 column 1)"},
        {"[1] x", "json: not valid JSON (text after the value at line 1 column 5)"},
        {"[1,\n 2 x]", "json: not valid JSON (expected ',' or ']' at line 2 column 4)"},
        {"{\"a\":1,}", "json: not valid JSON (expected a member name in double quotes at line 1 column 8)"},
        {"{\"a\"\n\n1}", "json: not valid JSON (expected ':' after a member name at line 3 column 1)"},
        {"[1,]", "json: not valid JSON (expected a value at line 1 column 4)"},
        {"01", "json: not valid JSON (text after the value at line 1 column 2)"},
        {"-", "json: not valid JSON (unexpected end of the text at line 1 column 1)"},
        {"[-x]", "json: not valid JSON (malformed number at line 1 column 3)"},
        {"[1.e5]", "json: not valid JSON (malformed number at line 1 column 4)"},
        {"[1e400]", "json: not valid JSON (number out of range at line 1 column 2)"},
        {"\"a\tb\"", "json: not valid JSON (control character in a string at line 1 column 3)"},
        {"\"\\ude00\"", "json: not valid JSON (unpaired surrogate in a \\u escape at line 1 column 2)"},
        {"\"\\q\"", "json: not valid JSON (invalid escape in a string at line 1 column 2)"},
        {nested_arrays(129), "json: not valid JSON (more than 128 nested containers at line 1 column 129)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(detail(c.text), c.message);
    }
}

// Nodes stand in the order their values begin, a container before its contents. next is the index
// just past a node's whole subtree: the array at 1 holds nodes 2 to 4, so its next is 5. count
// covers direct children only, so that array has 2 although three nodes lie below it.
TEST(JsonOpen, NodeTableOfNestedSample) {
    const std::string text = R"( {"a" : [1, {"b":null}], "c":"x\ny", "a":true, "d\u0065":{}} )";
    JsonDoc doc = json_open(text);
    ASSERT_TRUE(doc.valid()) << doc.error;
    EXPECT_EQ(json_node_table_fault(text, doc), "");
    struct Want {
        std::string raw;
        std::string name; // quoted, as written; empty for array items and the root
        JsonCode code;
        std::uint32_t next, count;
        std::uint8_t flags;
    } want[] = {
        {text.substr(1, text.size() - 2), "", JsonCode::Object, 8, 4, 0},
        {"[1, {\"b\":null}]", "\"a\"", JsonCode::Array, 5, 2, 0},
        {"1", "", JsonCode::Number, 3, 0, 0},
        {"{\"b\":null}", "", JsonCode::Object, 5, 1, 0},
        {"null", "\"b\"", JsonCode::Null, 5, 0, 0},
        {"\"x\\ny\"", "\"c\"", JsonCode::String, 6, 0, json_value_escaped},
        {"true", "\"a\"", JsonCode::True, 7, 0, 0},
        {"{}", "\"d\\u0065\"", JsonCode::Object, 8, 0, json_name_escaped},
    };
    // A mismatch must stop the test here, since the loop runs over doc.nodes and could index past
    // the end of want.
    ASSERT_EQ(doc.nodes.size(), std::size(want));
    for (std::uint32_t i = 0; i < doc.nodes.size(); ++i) {
        SCOPED_TRACE(i);
        const JsonNode& node = doc.nodes[i];
        EXPECT_EQ(text.substr(node.start, node.end - node.start), want[i].raw);
        EXPECT_EQ(text.substr(node.key_start, node.key_end - node.key_start), want[i].name);
        EXPECT_EQ(node.code(), want[i].code);
        EXPECT_EQ(node.next, want[i].next);
        EXPECT_EQ(node.count, want[i].count);
        // The upper four bits of kind hold the flags for a value or a name written with a
        // backslash escape.
        EXPECT_EQ(node.kind & 0xF0, want[i].flags);
    }

    std::vector<std::pair<Text, std::uint32_t>> members;
    JsonMemberIter it = json_members(doc, text, 0);
    while (auto member = json_members_next(it))
        members.push_back(*member);
    EXPECT_EQ(members, (std::vector<std::pair<Text, std::uint32_t>>{{"a", 1}, {"c", 5}, {"a", 6}, {"de", 7}}));
    std::vector<Text> keys;
    JsonMemberIter inner = json_members(doc, text, 3);
    while (auto key = json_keys_next(inner))
        keys.push_back(*key);
    EXPECT_EQ(keys, std::vector<Text>{"b"});
    EXPECT_EQ(json_member_name(text, doc.nodes[7]), "de");
}

TEST(JsonOpen, ReusesGivenStorage) {
    std::vector<JsonNode> storage = json_open("[1,2,3,4,5,6,7,8]").nodes;
    storage.reserve(1000);
    // Taken after reserve, which may move the buffer. With room for 1000 nodes the next open has
    // no need to reallocate, so an equal address shows that the given storage was used.
    const JsonNode* buffer = storage.data();
    JsonDoc doc = json_open("{\"a\":[true]}", std::move(storage));
    ASSERT_TRUE(doc.valid());
    EXPECT_EQ(doc.nodes.data(), buffer);
    EXPECT_EQ(doc.nodes.size(), 3u);
    EXPECT_EQ(json_node_table_fault("{\"a\":[true]}", doc), "");
}

// json_skip_value takes the offset where a value starts and returns the one just past its end: the
// first string starts at 2 and gives 9. Quotes and brackets inside a string must not count, or its
// escaped quote or ] would end it early.
TEST(JsonRaw, SkipValueEndsEachKindOfValue) {
    const std::string text = R"([ "a\"]b" , {"k":[1,"}"]} , -12.5e3 ,true])";
    for (std::string value : {text, std::string(R"("a\"]b")"), std::string(R"({"k":[1,"}"]})"), std::string("-12.5e3"),
                              std::string("true")}) {
        SCOPED_TRACE(value);
        std::size_t offset = text.find(value);
        EXPECT_EQ(text.substr(offset, json_skip_value(text, offset) - offset), value);
    }
}

// Lists the direct children of the container at the memo's offset. Names keep their quotes and
// escapes. Offsets count from the start of the whole text, so a child's value_start serves
// directly as the offset for the next level down.
TEST(JsonRaw, ItemsOfObjectsAndArrays) {
    const std::string text = R"({ "a" :  [ 1 , "x" ] ,"b\"":{} })";
    auto slice = [&](std::uint64_t from, std::uint64_t to) { return text.substr(from, to - from); };
    JsonRawMemo memo{0, std::nullopt};
    std::vector<JsonRawItem> members = json_raw_items(text, memo);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(slice(members[0].key_start, members[0].key_end), "\"a\"");
    EXPECT_EQ(slice(members[0].value_start, members[0].value_end), "[ 1 , \"x\" ]");
    EXPECT_EQ(slice(members[1].key_start, members[1].key_end), "\"b\\\"\"");
    EXPECT_EQ(slice(members[1].value_start, members[1].value_end), "{}");

    JsonRawMemo array{members[0].value_start, std::nullopt};
    std::vector<JsonRawItem> items = json_raw_items(text, array);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].key_end, 0u);
    EXPECT_EQ(slice(items[0].value_start, items[0].value_end), "1");
    EXPECT_EQ(slice(items[1].value_start, items[1].value_end), "\"x\"");

    JsonRawMemo empty{members[1].value_start, std::nullopt};
    EXPECT_TRUE(json_raw_items(text, empty).empty());
    // This offset points at the string "a", which has no children: the answer is an empty list,
    // not a failure.
    JsonRawMemo scalar{members[0].key_start, std::nullopt};
    EXPECT_TRUE(json_raw_items(text, scalar).empty());

    // A list already known is handed over, and the memo no longer holds it.
    JsonRawMemo known{0, std::vector<JsonRawItem>{{0, 0, 7, 9}}};
    EXPECT_EQ(json_raw_items(text, known), (std::vector<JsonRawItem>{{0, 0, 7, 9}}));
    EXPECT_FALSE(known.items.has_value());
}

class JsonCacheTest : public ::testing::Test {
protected:
    void SetUp() override { json_cache_clear(); }
    void TearDown() override { json_cache_clear(); }
};

TEST_F(JsonCacheTest, KeepsTheFourMostRecentlyUsed) {
    // Five texts for four places, so storing the last pushes out [0]. The listing runs from the
    // most recently used to the least.
    std::vector<Text> texts = {"[0]", "[1]", "[2]", "[3]", "[4]"};
    for (const auto& text : texts)
        EXPECT_TRUE(json_valid(text));
    EXPECT_EQ(json_cache_texts(), (std::vector<Text>{"[4]", "[3]", "[2]", "[1]"}));
    json_doc_for("[0]"); // a miss again: evicts the least recently used
    EXPECT_EQ(json_cache_texts(), (std::vector<Text>{"[0]", "[4]", "[3]", "[2]"}));
    json_doc_for("[3]"); // a hit moves to the front, the others keep their order
    EXPECT_EQ(json_cache_texts(), (std::vector<Text>{"[3]", "[0]", "[4]", "[2]"}));
}

TEST_F(JsonCacheTest, EqualBytesShareOneEntry) {
    Text first = "{\"same\":\"bytes, different storage\"}";
    Text second = first;
    // Without separate storage, a cache that compared addresses instead of bytes would pass as
    // well.
    ASSERT_NE(first.data(), second.data());
    JsonCacheEntry& a = json_doc_for(first);
    JsonCacheEntry& b = json_doc_for(second);
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(json_cache_texts().size(), 1u);
}

TEST_F(JsonCacheTest, InvalidTextIsNeverCachedAndCostsTheLeastRecent) {
    for (const char* text : {"[0]", "[1]", "[2]", "[3]"})
        json_valid(text);
    // The failed text isn't stored, yet [0] is gone: a full cache gives up its oldest entry even
    // for a text that turns out invalid. The next failure finds a place already free, so the three
    // entries left stay.
    EXPECT_FALSE(json_valid("[1,]"));
    EXPECT_EQ(json_cache_texts(), (std::vector<Text>{"[3]", "[2]", "[1]"}));
    EXPECT_EQ(failure_message([] { json_doc_for("{"); }),
              "json: not valid JSON (unexpected end of the text at line 1 column 1)");
    EXPECT_EQ(json_cache_texts(), (std::vector<Text>{"[3]", "[2]", "[1]"}));
}

TEST_F(JsonCacheTest, FailureNamesTheCallersLine) {
    int line = 0;
    try {
        // The call has to stay on the line right after this one, or the expected number is wrong.
        line = __LINE__ + 1;
        json_doc_for("nope");
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.line(), static_cast<std::uint32_t>(line));
        EXPECT_NE(failure.file().find("json_scan_test.cpp"), std::string::npos);
        return;
    }
    FAIL() << "no failure";
}

// Each large text is 2 MiB plus four bytes of brackets and quotes. A second one pushes out the
// first although three places are free. Small texts don't: after three of them the large one is
// still there, last in the list as the least recently used.
TEST_F(JsonCacheTest, AtMostOneLargeText) {
    auto large = [](char fill) { return "[\"" + std::string(2 * 1024 * 1024, fill) + "\"]"; };
    const Text a = large('a'), b = large('b');
    json_valid(a);
    json_valid(b);
    std::vector<Text> cached = json_cache_texts();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0], b);

    json_cache_clear();
    json_valid(a);
    for (const char* small : {"[1]", "[2]", "[3]"})
        json_valid(small);
    cached = json_cache_texts();
    ASSERT_EQ(cached.size(), 4u);
    EXPECT_EQ(cached[3], a);
}
