/*
 * Exercises a key-value text store that the whole process shares: plain reads and writes, appends,
 * comparison, and edits guarded by a revision number. Nothing here clears the store, so tests stay
 * apart by using different keys, and a new test needs keys of its own. Within a test the order of
 * calls matters, since later checks build on earlier writes.
 */
#include "runtime/state.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tarq;

TEST(StateStore, AbsentEmptyAndDefault) {
    // A plain read gives empty text for an absent key as well as for an empty value. Only the read
    // with a default tells them apart, as the cleared key shows.
    EXPECT_EQ(state_get("state_test.never"), "");
    EXPECT_EQ(state_get_or("state_test.never", "dflt"), "dflt");
    state_set("state_test.cleared", "");
    EXPECT_EQ(state_get_or("state_test.cleared", "dflt"), "");
    state_set("", "empty key");
    EXPECT_EQ(state_get(""), "empty key");
    // Keys are compared exactly: a change of case or one trailing blank makes a different key.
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
    // The text read earlier must keep its old bytes when the key is overwritten.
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
    // Appending no parts still creates the key, so the default is not used afterwards.
    state_append("state_test.none", {});
    EXPECT_EQ(state_get_or("state_test.none", "x"), "");
}

TEST(StateStore, AppendFromTwoThreadsKeepsEveryByte) {
    constexpr int rounds = 20000;
    auto writer = [](char tag) {
        // Tag a appends a then b, and tag x appends x then y, so the bytes show which thread wrote
        // each pair.
        std::string one(1, tag), two(1, static_cast<char>(tag + 1));
        for (int i = 0; i < rounds; ++i)
            state_append("state_test.race", {one, two});
    };
    std::thread a(writer, 'a'), b(writer, 'x');
    a.join();
    b.join();
    Text value = state_get("state_test.race");
    // Two threads times 20,000 calls times 2 bytes makes 80,000. The key must start absent for
    // this to hold, and the loop below relies on an even size when it reads i + 1.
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

TEST(StateStore, SpliceEditsALargeValueInPlaceOrNotAtAllWhenItChangedSince) {
    // Large enough to be stored with room to grow; the edits then go past that room too.
    std::string value(200'000, 'a');
    state_set("state_test.large", value);
    std::uint64_t revision = state_revision("state_test.large");
    struct Case {
        // Counts of bytes to keep at the front and at the end; whatever lies between them is
        // replaced. With 200,000 bytes, keeping 100,000 and 100,000 removes nothing and inserts x
        // in the middle.
        std::size_t from, tail;
        std::string bytes;
    };
    // The sizes in the table are worked out once, while the value still has 200,000 bytes. The
    // second row's tail is therefore 200,001, the full length after the first edit, which puts its
    // text at the very start.
    const Case cases[] = {
        {100'000, 100'000, "x"},                  // typed in the middle
        {0, value.size() + 1, "head"},            // at the start
        {4, value.size() + 1, ""},                // taken out again
        {50, value.size() - 50, std::string(40'000, 'b')}, // past the room it was given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // The same edit on a local copy gives the expected value.
        value.replace(c.from, value.size() - c.tail - c.from, c.bytes);
        // A successful splice returns the new revision, which the next round must pass in; 0 means
        // it was refused.
        revision = state_splice("state_test.large", revision, c.from, c.tail, c.bytes);
        ASSERT_NE(revision, 0u);
        EXPECT_EQ(revision, state_revision("state_test.large"));
        EXPECT_EQ(state_get("state_test.large"), value);
    }
    state_set("state_test.large", "written by another");
    EXPECT_EQ(state_splice("state_test.large", revision, 0, 0, "lost"), 0u) << "the writer's revision is stale";
    EXPECT_EQ(state_get("state_test.large"), "written by another");
    // A fresh revision leaves the range as the only reason to refuse: 5 and 99 exceed the 18 bytes
    // stored.
    const std::uint64_t now = state_revision("state_test.large");
    EXPECT_EQ(state_splice("state_test.large", now, 5, 99, "x"), 0u) << "a range that does not fit";
    EXPECT_EQ(state_get("state_test.large"), "written by another");
}
