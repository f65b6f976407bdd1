// Texts taken from answers, cut to what shows them; the terms document kept of a "/v1/terms" answer.
#include "studio/account/answers.h"
#include "studio/account/account.h"

#include "runtime/json.h"
#include "runtime/state.h"

#include <gtest/gtest.h>

using namespace studio;

namespace {

// Checks the limits put on answers: a text cut to a number of characters, the same cut made per
// line, the byte cap chosen by request path, and the terms document reduced to what is read from
// it. The terms test works through shared state: it stores the reduced document under "terms.doc",
// reads it back with the terms getters, and empties the key at the end.
TEST(AnswerTexts, AreCutAfterSoManyCharactersWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    } cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc…"},
        // Characters, not bytes: a cut never splits one.
        {"éééé", 3, "ééé…"},
        {"a😀b😀", 2, "a😀…"},
        {"abc", 0, "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(answer_text_cut(c.text, c.max), c.cut);
    }
}

TEST(AnswerTexts, LinesAreCutEachOnItsOwn) {
    // The count starts again after each newline, and the empty line is kept. A final newline adds
    // no ellipsis, as the next check shows.
    EXPECT_EQ(answer_lines_cut("abcdef\nab\n\nabcd", 3), "abc…\nab\n\nabc…");
    EXPECT_EQ(answer_lines_cut("abc\n", 3), "abc\n");
    const std::string line(10'000'000, 'x');
    // The long line keeps 4000 characters and gains a 3-byte ellipsis; the newline and "m.tq:2: y"
    // add 10 bytes.
    EXPECT_EQ(answer_lines_cut("m.tq:1: " + line + "\nm.tq:2: y", 4000).size(), std::size_t(4000 + 3 + 10));
}

TEST(AnswerCaps, FitEachKindOfAnswer) {
    EXPECT_EQ(core_answer_cap_for("/v1/check"), std::uint64_t(16) << 20);
    EXPECT_EQ(core_answer_cap_for("/v1/terms"), std::uint64_t(16) << 20);
    // A program of 256 MiB in its archive, in base64, fits the compile answer's cap.
    EXPECT_GT(core_answer_cap_for("/v1/compile"), (std::uint64_t(257) << 20) / 3 * 4);
    // With the check above, this holds the compile cap between about 343 and 400 MiB.
    EXPECT_LT(core_answer_cap_for("/v1/compile"), std::uint64_t(400) << 20);
}

TEST(TermsDocument, KeepsWhatThePanelsReadCutToWhatShowsIt) {
    const std::string long_text(100'000, 'i');
    std::string points;
    for (int i = 0; i < 1000; ++i)
        points += std::string(i ? "," : "") + tarq::json_quote("point " + std::to_string(i));
    // Some values have the wrong kind on purpose. A number as status reads as empty text, "x"
    // among the bands reads as 0 without shifting its neighbours, and an object in place of a list
    // gives an empty list.
    const std::string answer = "{\"accepted\":\"no\",\"text_hash\":\"h1\",\"extra\":" + tarq::json_quote(long_text)
                             + ",\"terms\":{\"version\":\"3\",\"title\":" + tarq::json_quote(long_text)
                             + ",\"intro\":" + tarq::json_quote(long_text) + ",\"points\":[7," + points
                             + "],\"free_under\":100000,\"bands\":[100000,\"x\",1e6],\"revenue\":[2,4],"
                               "\"savings\":{\"a\":1},\"status\":5}}";
    const tarq::Text doc = terms_doc_taken(answer);
    tarq::state_set("terms.doc", doc);
    EXPECT_EQ(terms_text_get("terms.version"), "3");
    EXPECT_EQ(terms_text_get("text_hash"), "h1");
    EXPECT_EQ(tarq::json_text(doc, "accepted"), "no");
    EXPECT_EQ(terms_text_get("terms.title"), std::string(300, 'i') + "…");
    EXPECT_EQ(terms_text_get("terms.intro"), std::string(40'000, 'i') + "…");
    EXPECT_EQ(terms_text_get("terms.status"), "");
    EXPECT_EQ(terms_number_get("terms.free_under"), 100000);
    EXPECT_EQ(terms_bands_get("bands"), (std::vector<double>{100000, 0, 1e6}));
    EXPECT_EQ(terms_bands_get("revenue"), (std::vector<double>{2, 4}));
    EXPECT_EQ(terms_bands_get("savings"), std::vector<double>{});
    const std::vector<tarq::Text> kept = tarq::json_texts(doc, "terms.points");
    // Of 1001 entries the first 100 stay: the number 7, then "point 0" to "point 98".
    ASSERT_EQ(kept.size(), std::size_t(100));
    EXPECT_EQ(tarq::json_text(kept[0], ""), "7");
    EXPECT_EQ(tarq::json_text(kept[1], ""), "point 0");
    EXPECT_FALSE(tarq::json_has(doc, "extra"));
    EXPECT_LT(doc.size(), std::size_t(45'000));
    tarq::state_set("terms.doc", "");
}

} // namespace
