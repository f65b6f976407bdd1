// The sentences for Core answers that were not accepted, and the one answer that also sends Studio
// back to the terms.
#include "studio/account/account.h"

#include "runtime/state.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace studio;

namespace {

// Runs tables of Core answers through core_error_text and signin_error_text, which turn a status
// and body into the sentence the user reads. A shared loop feeds each row to the function under
// test and compares the sentence. It also compares the state entries "terms.ok" and "boot", which
// a refusal over the terms empties and the other answers leave alone. Both entries are written
// anew before each row, so a row that clears them cannot affect the next.
struct TextCase {
    std::int64_t status;
    const char* body;
    std::string text;
    bool clears_terms = false;
};

// Ends in an open parenthesis: the status 0 rows append the body and ")" to get the whole
// sentence.
const char* const offline = "Can't reach Tarq right now — check the internet connection. (";
const char* const key = "Tarq didn't accept this device's key. Try again; if it keeps happening, sign out and back in.";
const char* const busy = "Tarq is busy right now — try again in a moment.";
const char* const terms = "Please accept the Tarq License & Royalties to keep building.";

// The function is a template parameter, so one loop serves both, called as text_of(body, status).
template <class F>
void check(const std::vector<TextCase>& cases, F text_of) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // Set to non-empty values first, since a cleared entry reads as "" and could otherwise not
        // be told from one never set.
        tarq::state_set("terms.ok", "yes");
        tarq::state_set("boot", "done");
        EXPECT_EQ(text_of(c.body, c.status), c.text);
        EXPECT_EQ(tarq::state_get("terms.ok"), c.clears_terms ? "" : "yes");
        EXPECT_EQ(tarq::state_get("boot"), c.clears_terms ? "" : "done");
    }
}

// The same odd body reads differently by status: an "error" of 7 gives the busy sentence at 429
// but is printed as "7" at 500. At 451 the presence of "terms_required" decides, not its value:
// false and null both clear the terms, and win over an "error" beside it.
TEST(CoreErrorText, GivesEachStatusItsSentence) {
    check(
        {
            {0, "network error: Connection refused", (std::string(offline) + "network error: Connection refused)")},
            {0, R"({"error":"the Core's own words"})", (std::string(offline) + R"({"error":"the Core's own words"}))")},
            {403, R"({"error":"forged"})", key},
            {429, R"({"error":"Slow down a little."})", "Slow down a little."},
            {429, R"({"error":7})", busy},
            {503, "<html>Bad gateway</html>", busy},
            {451, R"({"terms_required":false})", terms, true},
            {451, R"({"terms_required":null,"error":"x"})", terms, true},
            {451, R"({"error":"Not in your country yet."})", "Not in your country yet."},
            {451, "not json", "Tarq can't build for this account right now (451)."},
            {423, R"({"error":5})", "Tarq can't build for this account right now (423)."},
            {423, R"({"error":"Your account is paused."})", "Your account is paused."},
            {500, R"({"error":7})", "7"},
            {500, R"({"error":null})", "null"},
            {404, R"({"error":{"b":1,"a":false}})", R"({"a":false,"b":1})"},
            {500, "{}", "Tarq Core error 500"},
            {200, "{}", "Tarq Core error 200"},
            // A success that is no JSON came cut short or garbled.
            {200, "<html>", "Tarq's answer was incomplete — please try again."},
            {200, "", "Tarq's answer was incomplete — please try again."},
            {-1, "", "Tarq Core error -1"},
            {502, "", "Tarq Core error 502"},
        },
        core_error_text);
}

// Differs from the table above at 403, where the Core's own text replaces the key sentence; an
// "error" that is no text still falls back to it. Status -1 also shows the Core's text, so only 0
// discards it.
TEST(SigninErrorText, PrefersTheCoresOwnSentenceExceptWithoutAnAnswer) {
    check(
        {
            {0, R"({"error":"ignored"})", (std::string(offline) + R"({"error":"ignored"}))")},
            {403, R"({"error":"Today's new spots are taken."})", "Today's new spots are taken."},
            {403, R"({"error":5})", key},
            {401, R"({"error":"That code didn't work — check it or ask for a new one."})",
             "That code didn't work — check it or ask for a new one."},
            {429, R"({"error":7})", busy},
            {451, R"({"terms_required":true})", terms, true},
            {500, "Internal Server Error", "Tarq Core error 500"},
            {-1, R"({"error":"negative"})", "negative"},
        },
        signin_error_text);
}

} // namespace
