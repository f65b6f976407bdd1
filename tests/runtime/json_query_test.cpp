/*
 * Reads values out of JSON text by path and pins down the results, the failure messages and the
 * canonical form in which text comes back. Most tests are tables of paths run against one
 * document, with text_at and outcome turning a missing value or a raised Failure into something a
 * table cell can hold. The getters take the raw text on each call; the later lookup tests also
 * open a JsonDoc and ask it repeatedly, so that what it remembers between calls is checked against
 * newly opened ones.
 */
#include "runtime/json.h"

#include "runtime/failure.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

using namespace tarq;
using tarq::testing::failure_message;

namespace {

// Stands for "no value at this path" in the tables, which keeps it distinct from a value that is
// an empty string.
const std::optional<std::string> missing;

// json_text at the path, or nothing when no value is there.
std::optional<std::string> text_at(std::string_view json, std::string_view path) {
    // Asked first because json_text raises a Failure when the path leads nowhere. Invalid JSON
    // still raises from here, and this helper does not catch it.
    if (!json_has(json, path))
        return std::nullopt;
    return json_text(json, path);
}

// What a getter gives, as text: its result or its failure message.
template <class Getter> std::string outcome(Getter&& getter) {
    try {
        auto value = getter();
        // The shortest digits that read back as the same double: 1.50 gives 1.5, and
        // 9223372036854775807 gives 9223372036854775808, the nearest double. to_chars writes no
        // terminating zero, so the string ends at the returned pointer.
        if constexpr (std::is_same_v<decltype(value), double>) {
            char buffer[32];
            return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
        } else if constexpr (std::is_same_v<decltype(value), bool>) {
            // Must come before the integral branch: bool is an integral type too, and
            // std::to_string would turn true into 1.
            return value ? "true" : "false";
        } else if constexpr (std::is_integral_v<decltype(value)>) {
            return std::to_string(value);
        } else {
            return value;
        }
    } catch (const Failure& failure) {
        // Only a Failure becomes text; another exception type would escape and fail the test.
        return failure.message();
    }
}

} // namespace

TEST(JsonPath, SyntaxTable) {
    const std::string doc = R"({"a":[10,11,12],"b":{"c":{"d":"deep"}},"x]y":1," s":2,"\u00e9":3,"q\"t":4})";
    struct Case {
        std::string path;
        std::optional<std::string> text;
    } cases[] = {
        {"b.c.d", "deep"},
        {"b..c.d", "deep"},
        {".b.c.d.", "deep"},
        {"a[1]", "11"},
        {"a[+1]", "11"},
        {"a[01]", "11"},
        {"a[1]]", "11"},
        {"a[1", "11"},
        {"a[-1]", missing},
        {"a[ 1]", missing},
        {"a[1 ]", missing},
        {"a[]", missing},
        {"a[+]", missing},
        {"a[1]x", missing},
        {"a[3]", missing},
        {"a[1][0]", missing},
        {"a[1000000000000000000]", missing},  // 19 digits
        {"a[18446744073709551616]", missing}, // past 64 bits
        {"a[0000000000000000002]", "12"},     // leading zeros are only zeros
        {"a.0", missing},
        {"b[0]", missing},
        {"[0]", missing},
        {"x]y", "1"},
        {" s", "2"},
        {"s", missing},
        {"\xC3\xA9", "3"},
        {"q\"t", "4"},
        {"A", missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(text_at(doc, c.path), c.text);
    }
    // The empty path and a lone dot both name the whole document.
    EXPECT_EQ(json_kind(doc, ""), "object");
    EXPECT_EQ(json_text(doc, "."), json_text(doc, ""));
    EXPECT_TRUE(json_has("7", ""));
    EXPECT_TRUE(json_has("null", "."));
    // An index can follow another directly or after a dot, and a path can start with one when the
    // document itself is an array.
    EXPECT_EQ(json_text("[[1,2],[3]]", "[1][0]"), "3");
    EXPECT_EQ(json_text("[[1,2],[3]]", ".[0].[1]"), "2");
}

TEST(JsonGetters, EachGetterOnEachKind) {
    // The numbers sit on the edges between kinds: max is the largest 64-bit signed integer and
    // over is one more, so over turns into a float. The name b appears twice in obj, which counts
    // as one member.
    const std::string doc = R"({"str":"3.5","int":42,"float":1.50,"neg0":-0,"max":9223372036854775807,
        "over":9223372036854775808,"two":2.0,"exp":1e2,"min":-9223372036854775808,"t":true,"f":false,"n":null,
        "arr":[1,"x",{}],"obj":{"b":1,"a":2,"b":3},"emoji":"\uD83D\uDE00","esc":"\u00e9\/"})";
    auto not_whole = [](std::string p) { return "json: " + p + " is not a whole number"; };
    auto not_number = [](std::string p) { return "json: " + p + " is not a number"; };
    auto no_length = [](std::string p) { return "json: " + p + " has no length"; };
    auto not_bool = [](std::string p) { return "json: " + p + " is not a bool"; };
    // The spelling decides whether a number is whole: 2.0 and 1e2 are floats, and json_int refuses
    // them although their values are whole. -0 is a float as well, since an integer has no
    // negative zero. String length counts characters after decoding, not bytes or escapes: the
    // surrogate pair in emoji gives 1, and esc gives 2 although it takes three bytes in UTF-8.
    struct Row {
        std::string path, kind, as_int, as_float, len, text, as_bool;
    } rows[] = {
        {"str", "string", not_whole("str"), not_number("str"), "3", "3.5", not_bool("str")},
        {"int", "int", "42", "42", no_length("int"), "42", not_bool("int")},
        {"float", "float", not_whole("float"), "1.5", no_length("float"), "1.5", not_bool("float")},
        {"neg0", "float", not_whole("neg0"), "-0", no_length("neg0"), "-0.0", not_bool("neg0")},
        {"max", "int", "9223372036854775807", "9223372036854775808", no_length("max"), "9223372036854775807",
         not_bool("max")},
        {"over", "float", not_whole("over"), "9223372036854775808", no_length("over"), "9223372036854775808",
         not_bool("over")},
        {"two", "float", not_whole("two"), "2", no_length("two"), "2.0", not_bool("two")},
        {"exp", "float", not_whole("exp"), "100", no_length("exp"), "100.0", not_bool("exp")},
        {"min", "int", "-9223372036854775808", "-9223372036854775808", no_length("min"), "-9223372036854775808",
         not_bool("min")},
        {"t", "bool", not_whole("t"), not_number("t"), no_length("t"), "true", "true"},
        {"f", "bool", not_whole("f"), not_number("f"), no_length("f"), "false", "false"},
        {"n", "null", not_whole("n"), not_number("n"), no_length("n"), "null", not_bool("n")},
        {"arr", "array", not_whole("arr"), not_number("arr"), "3", R"([1,"x",{}])", not_bool("arr")},
        {"obj", "object", not_whole("obj"), not_number("obj"), "2", R"({"a":2,"b":3})", not_bool("obj")},
        {"emoji", "string", not_whole("emoji"), not_number("emoji"), "1", "\xF0\x9F\x98\x80", not_bool("emoji")},
        {"esc", "string", not_whole("esc"), not_number("esc"), "2", "\xC3\xA9/", not_bool("esc")},
        {"no.such", "missing", "json: nothing at path no.such", "json: nothing at path no.such",
         "json: nothing at path no.such", "json: nothing at path no.such", "json: nothing at path no.such"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // The kind "missing" also tells this loop that json_has must answer false.
        EXPECT_EQ(json_has(doc, row.path), row.kind != "missing");
        EXPECT_EQ(json_kind(doc, row.path), row.kind);
        EXPECT_EQ(outcome([&] { return json_int(doc, row.path); }), row.as_int);
        EXPECT_EQ(outcome([&] { return json_float(doc, row.path); }), row.as_float);
        EXPECT_EQ(outcome([&] { return json_len(doc, row.path); }), row.len);
        EXPECT_EQ(outcome([&] { return json_text(doc, row.path); }), row.text);
        EXPECT_EQ(outcome([&] { return json_bool(doc, row.path); }), row.as_bool);
    }
    // Comparing with == would not do, because -0.0 equals 0.0; only the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(json_float(doc, "neg0")));
}

TEST(JsonGetters, InvalidTextRaisesFromEveryGetterButValid) {
    const std::string bad = "{\"a\":1,}";
    // Column 8 is the closing brace, where a name has to follow the comma. The member a is
    // complete before that point and still cannot be read: the whole text has to be valid before a
    // path is answered.
    const std::string message = "json: not valid JSON (expected a member name in double quotes at line 1 column 8)";
    EXPECT_EQ(failure_message([&] { json_has(bad, "a"); }), message);
    EXPECT_EQ(failure_message([&] { json_kind(bad, "a"); }), message);
    EXPECT_EQ(failure_message([&] { json_text(bad, "a"); }), message);
    EXPECT_EQ(failure_message([&] { json_texts(bad, "a"); }), message);
    EXPECT_EQ(failure_message([&] { json_len(bad, ""); }), message);
    EXPECT_FALSE(json_valid(bad));
    // Empty text holds no value, so it is not valid JSON either.
    EXPECT_FALSE(json_valid(""));
}

TEST(JsonGetters, FailureNamesTheCallersLine) {
    int line = 0;
    try {
        // The call must stay on the line directly below this one, or the expected number no longer
        // matches the line stored in the failure.
        line = __LINE__ + 1;
        json_int("{\"a\":\"x\"}", "a");
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "json: a is not a whole number");
        EXPECT_EQ(failure.line(), static_cast<std::uint32_t>(line));
        EXPECT_NE(failure.file().find("json_query_test.cpp"), std::string::npos);
        return;
    }
    // Reached only if json_int returned without raising.
    FAIL() << "no failure";
}

TEST(JsonGetters, OutsideReplyReadersFallBackInsteadOfRaising) {
    const std::string reply = R"({"error":"quota","code":429,"ratio":0.5,"ok":true,"list":[1]})";
    // Here "-" and -1 are the fallbacks. json_text_or takes a value of any kind, json_string_or
    // only a string, so code gives "429" from one and "-" from the other. A whole number also
    // serves as a float, but 0.5 does not serve as an int. Text that is not JSON, such as an HTML
    // error page or an empty reply, gives the fallback as well.
    struct Case {
        std::string json, path;
        std::string text_or, string_or;
        std::int64_t int_or;
        double float_or;
    } cases[] = {
        {reply, "error", "quota", "quota", -1, -1},
        {reply, "code", "429", "-", 429, 429},
        {reply, "ratio", "0.5", "-", -1, 0.5},
        {reply, "ok", "true", "-", -1, -1},
        {reply, "list", "[1]", "-", -1, -1},
        {reply, "nothing", "-", "-", -1, -1},
        {"<html>502 Bad Gateway</html>", "error", "-", "-", -1, -1},
        {"", "", "-", "-", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json + " " + c.path);
        EXPECT_EQ(json_text_or(c.json, c.path, "-"), c.text_or);
        EXPECT_EQ(json_string_or(c.json, c.path, "-"), c.string_or);
        EXPECT_EQ(json_int_or(c.json, c.path, -1), c.int_or);
        EXPECT_EQ(json_float_or(c.json, c.path, -1), c.float_or);
    }
}

TEST(JsonCanonicalText, SortsMembersAndRewritesNumbersAndEscapes) {
    // Members are sorted by the bytes of their decoded names, so the empty name comes first, Z
    // precedes a, and é comes last. Of equal names the later one stays, even if only one was
    // written with an escape. Floats keep a mark that they are floats: 1e2 becomes 100.0, 1e15 is
    // written out with .0, and 1e16 keeps its exponent. The 20-digit whole number keeps its
    // digits, while 1 followed by 20 zeros becomes 1e20. 1e-400 is too small for a double and
    // becomes 0.0.
    struct Case {
        std::string json, canonical;
    } cases[] = {
        {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
        {"{\"\xC3\xA9\":1,\"Z\":2,\"a\":3,\"\":4}", "{\"\":4,\"Z\":2,\"a\":3,\"\xC3\xA9\":1}"},
        {"  { \"a\" : [ 1 , 2 ] ,\n\"b\" : { } }  ", R"({"a":[1,2],"b":{}})"},
        {R"({"z":{"y":1,"x":[{"b":0,"a":0}]}})", R"({"z":{"x":[{"a":0,"b":0}],"y":1}})"},
        {R"({"a\u0062":1,"ab":2})", R"({"ab":2})"},
        {R"({"ab":1,"a\u0062":2})", R"({"ab":2})"},
        {R"({"\u00e9\n":1})", "{\"\xC3\xA9\\n\":1}"},
        {R"(["\u00e9\/\n\b\f\u0001\"\\", "a \/ b", "as / written"])",
         "[\"\xC3\xA9/\\n\\b\\f\\u0001\\\"\\\\\",\"a / b\",\"as / written\"]"},
        {"[1.50,1e2,-0,10,0,-7,12345678901234567890,-9223372036854775808]",
         "[1.5,100.0,-0.0,10,0,-7,12345678901234567890,-9223372036854775808]"},
        {"[0.5e-3,1e300,1.5e-7,-1E-2,1e15,1e16,1e-400,123456789012345678901234567890,100000000000000000000]",
         "[0.0005,1e300,1.5e-7,-0.01,1000000000000000.0,1e16,0.0,1.2345678901234568e29,1e20]"},
        {"[true,false,null]", "[true,false,null]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Text canonical = json_text(c.json, "");
        EXPECT_EQ(canonical, c.canonical);
        // This depends on the .0 that floats keep: 1e2 written as plain 100 would be read back as
        // an int.
        EXPECT_EQ(json_text(canonical, ""), canonical); // writing again changes nothing
    }
}

TEST(JsonTexts, ItemsExactlyAsWritten) {
    const std::string doc = R"({"list":[ "a\"b" , 1.50 , { "k" : [ 1 ] } ],
        "obj":{"x":1}, "l":[1], "l":[2,3], "a\u0062":[7], "deep":{"in":[[],[ "y" ]]}, "none":[]})";
    // Unlike json_text, the items keep their inner spaces, escapes and number spelling; only the
    // space around them is dropped, so 1.50 stays 1.50. A missing path, an object or a string
    // gives an empty list, just as an empty array does, so callers cannot tell these cases apart
    // by the result.
    struct Case {
        std::string path;
        std::vector<Text> texts;
    } cases[] = {
        {"list", {R"("a\"b")", "1.50", R"({ "k" : [ 1 ] })"}},
        {"list[2].k", {"1"}},
        {"l", {"2", "3"}},
        {"ab", {"7"}},
        {"deep.in[1]", {"\"y\""}},
        {"deep.in[0]", {}},
        {"none", {}},
        {"obj", {}},
        {"list[0]", {}},
        {"nothing", {}},
        {"list[9]", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(json_texts(doc, c.path), c.texts);
    }
    // Each item is a JSON text of its own, quotes included, and can be handed back to the getters:
    // the first one decodes to a"b.
    std::vector<Text> items = json_texts(doc, "list");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(json_text(items[0], ""), "a\"b");
    EXPECT_EQ(json_text(items[2], "k[0]"), "1");
    EXPECT_EQ(json_texts(" [ 1 ,\"two\" ] ", ""), (std::vector<Text>{"1", "\"two\""}));
}

TEST(JsonTexts, DoesNotFillTheCache) {
    // Starts from an empty cache, so a text found in it below could only come from the json_texts
    // call.
    json_cache_clear();
    EXPECT_EQ(json_texts("[1,2]", "").size(), 2u);
    EXPECT_TRUE(json_cache_texts().empty());
}

TEST(JsonLookup, LargeObjectGivesTheLastOfEqualNames) {
    // 40 members go through the sorted member list, 3 through the plain walk: both must agree.
    std::string large = "{";
    for (int i = 0; i < 40; ++i) {
        if (i)
            large += ",";
        if (i == 3)
            large += R"("x":"first")";
        else if (i == 20)
            large += R"("\u0078":"escaped")";
        else if (i == 35)
            large += R"("x":"last")";
        else
            large += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    large += "}";
    EXPECT_EQ(json_text(large, "x"), "last");
    EXPECT_EQ(json_text(R"({"x":"first","y":0,"x":"last"})", "x"), "last");
    for (int i = 0; i < 40; ++i) {
        if (i == 3 || i == 20 || i == 35)
            continue;
        EXPECT_EQ(json_int(large, "k" + std::to_string(i)), i);
    }
    // The name k3 was never written, and k is only the start of other names: a search in sorted
    // names must not accept a near match.
    EXPECT_FALSE(json_has(large, "k3"));
    EXPECT_FALSE(json_has(large, "k"));
    EXPECT_FALSE(json_has(large, "zz"));
    // 37 different k names plus one x: the 40 written members count by distinct name.
    EXPECT_EQ(json_len(large, ""), 38);
    EXPECT_EQ(json_text(large, "").find("\"x\":\"last\""), json_text(large, "").rfind("\"x\""));
}

TEST(JsonLookup, HundredItemArray) {
    std::string array = "{\"a\":[";
    for (int i = 0; i < 100; ++i)
        array += (i ? "," : "") + std::to_string(i);
    array += "]}";
    // Asks near the end, then back near the start, then one past the end before walking in order,
    // so the answers must not depend on the order of the questions.
    EXPECT_EQ(json_int(array, "a[99]"), 99);
    EXPECT_EQ(json_int(array, "a[5]"), 5);
    EXPECT_FALSE(json_has(array, "a[100]"));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(json_int(array, "a[" + std::to_string(i) + "]"), i);
    EXPECT_EQ(json_len(array, "a"), 100);
}

TEST(JsonLookup, MemoryReusedAcrossPathsGivesTheAnswersOfAFreshLookup) {
    std::string text = "{\"items\":[";
    for (int i = 0; i < 40; ++i)
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"n" + std::to_string(i)
                + "\",\"tags\":[\"a\",\"b\"],\"nested\":{\"v\":[" + std::to_string(i) + "]}}";
    // These names share their first letters with items but lead elsewhere, so a remembered prefix
    // that was compared by characters alone, without regard to where a step ends, would give a
    // wrong node.
    text += "],\"items.x\":1,\"it\":{\"ems\":2}}";
    JsonDoc remembering = json_open(text);
    ASSERT_TRUE(remembering.valid());
    // Opens a new JsonDoc for each path, so nothing from an earlier lookup can affect its answer.
    auto fresh = [&](std::string_view path) {
        JsonDoc doc = json_open(text);
        return json_index_lookup(doc, text, path);
    };

    // The order matters, since each path is looked up with whatever the earlier ones left behind:
    // the same path twice in a row, then other spellings of it, then names one letter shorter or
    // longer, such as nam and names after name.
    std::vector<std::string> paths = {
        "items[3].id", "items[3].name", "items[3]", "items[31].tags[1]", "items[3]x", "items[30]", "items[3",
        "items[3][0]", "items", "items.3", "items[3].name", "items[3].name", ".items[3].name", "items[+3].name",
        "items[3]].name", "itemsx", "items[39].nested.v[0]", "items[39].nested.v[1]", "it.ems", "items.x", "",
        "items[3].name.x", "items[3].nam", "items[3].names", "items[03].name", "items[3][1]"};
    // Then random paths over a small vocabulary, so that shared prefixes of every kind follow each other.
    const std::vector<std::string> steps = {"items", "[3]", "[31]", "[+4]", "[04]", "]", ".", "id", "name",
                                            "tags", "[1]", "nested", "v", "[0]", "x", "it", "ems", "[", "[ 1]"};
    // The fixed seed gives the same paths on each run, so a failure can be repeated. Taking the
    // remainder avoids the standard distributions, whose results differ between libraries.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string path;
        // One to six steps are joined without separators, so many paths are malformed; for those
        // too, both lookups must agree.
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
            path += steps[random() % steps.size()];
        paths.push_back(path);
    }
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // Stops at the first mismatch, because later lookups go on using the same document and its
        // memory.
        ASSERT_EQ(json_index_lookup(remembering, text, path), fresh(path));
    }
}

TEST(JsonIndex, MemberStringsAreDecodedAndOtherKindsGiveNothing) {
    // The inner a comes after the outer one, so a search that did not stay with the direct members
    // of node 0 could return "inner".
    const std::string text = R"({"a":"x\"y\u00e9","n":5,"o":{"a":"inner"},"a2":null,"e":""})";
    JsonDoc doc = json_open(text);
    ASSERT_TRUE(doc.valid());
    struct Case {
        const char* name;
        // An empty string is a value and comes back as "", while a number, an object, null or an
        // absent name gives nothing.
        std::optional<std::string> value;
    } cases[] = {{"a", "x\"y\u00e9"}, {"n", std::nullopt}, {"o", std::nullopt}, {"a2", std::nullopt},
                 {"e", ""}, {"missing", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json_index_member_string(doc, text, 0, c.name), c.value);
    }
    // Node 0 is the outer object, not a string, so there is nothing to decode.
    EXPECT_EQ(json_index_string(doc, text, 0), std::nullopt);
}
