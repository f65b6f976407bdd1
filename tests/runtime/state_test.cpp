#include "runtime/state.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tarq;

TEST(StateStore, AbsentEmptyAndDefault) {
    EXPECT_EQ(state_get("state_test.never"), "");
    EXPECT_EQ(state_get_or("state_test.never", "dflt"), "dflt");
    state_set("state_test.cleared", "");
    EXPECT_EQ(state_get_or("state_test.cleared", "dflt"), "");
    state_set("", "empty key");
    EXPECT_EQ(state_get(""), "empty key");
    state_set("State_test.Case", "upper");
    state_set("state_test.case", "lower");
    state_set("state_test.case ", "blank");
    EXPECT_EQ(state_get("State_test.Case"), "upper");
    EXPECT_EQ(state_get("state_test.case"), "lower");
    EXPECT_EQ(state_get("state_test.case "), "blank");
}

TEST(StateStore, ValuesAreCopies) {
    std::string value = "line one\n\tline two \xC3\xA9\xF0\x9F\x93\x8B";
    state_set("state_test.bytes", value);
    Text read = state_get("state_test.bytes");
    EXPECT_EQ(read, value);
    state_set("state_test.bytes", "other");
    EXPECT_EQ(read, value);
}

TEST(StateStore, AppendGrowsInOrder) {
    state_append("state_test.log", {"a", "b"});
    EXPECT_EQ(state_get("state_test.log"), "ab");
    state_append("state_test.log", {"c", "d"});
    EXPECT_EQ(state_get("state_test.log"), "abcd");
    state_append("state_test.log", {});
    EXPECT_EQ(state_get("state_test.log"), "abcd");
    state_append("state_test.none", {});
    EXPECT_EQ(state_get_or("state_test.none", "x"), "");
}

TEST(StateStore, AppendFromTwoThreadsKeepsEveryByte) {
    constexpr int rounds = 20000;
    auto writer = [](char tag) {
        std::string one(1, tag), two(1, static_cast<char>(tag + 1));
        for (int i = 0; i < rounds; ++i)
            state_append("state_test.race", {one, two});
    };
    std::thread a(writer, 'a'), b(writer, 'x');
    a.join();
    b.join();
    Text value = state_get("state_test.race");
    ASSERT_EQ(value.size(), 4u * rounds);
    // Each call's two parts stay together and in order.
    for (std::size_t i = 0; i < value.size(); i += 2)
        ASSERT_TRUE((value[i] == 'a' && value[i + 1] == 'b') || (value[i] == 'x' && value[i + 1] == 'y')) << i;
}

TEST(StateStore, SameComparesStoredValuesWithAbsentAsEmpty) {
    state_set("state_test.same.a", "text");
    state_set("state_test.same.b", "text");
    state_set("state_test.same.c", "text ");
    state_set("state_test.same.empty", "");
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"state_test.same.a", "state_test.same.b", true},
        {"state_test.same.a", "state_test.same.c", false},
        {"state_test.same.a", "state_test.same.absent", false},
        {"state_test.same.empty", "state_test.same.absent", true},
        {"state_test.same.absent", "state_test.same.absent2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(state_same(c.a, c.b), c.same) << c.a << " / " << c.b;
}
