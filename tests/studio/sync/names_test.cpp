// How teammates are named.
#include "studio/sync/sync.h"

#include <gtest/gtest.h>

namespace {

// Without an "@" the whole text is the name, and a leading "@" gives an empty one; neither is
// treated as an error.
TEST(EmailShortName, TakesWhatComesBeforeTheFirstAt) {
    struct Case {
        const char* email;
        const char* name;
    } cases[] = {
        {"bo@example.com", "bo"}, {"a@b@c", "a"}, {"carol", "carol"}, {"@x", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(studio::email_short_name(c.email), c.name);
    }
}

} // namespace
