#include "runtime/profile.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tarq;

namespace {
const SourceMap s_files{0, {}, {"main.tq", "signin.tq"}};
const std::string s_hint = "  ← hot: if each step is independent, try `par for` (or `gpu for` for huge numeric work)";
} // namespace

TEST(ProfileReport, EmptyTablePrintsNothing) {
    EXPECT_EQ(profile_report_text({}, 1.0, s_files), "");
}

// Thirteen rows: the twelve with the most seconds print, largest first; the hint goes only to
// "for" and "while" loops above a fifth of the run.
TEST(ProfileReport, PrintsTwelveLargestRowsWithHotHints) {
    ProfileTable table{
        {100001, {"for", 5.0, 3}},          // 50 %: hot
        {7, {"while", 2.01, 40}},           // 20.1 %: hot
        {8, {"while", 2.0, 1}},             // exactly 20 %: not hot
        {1900012, {"loop", 9.0, 1}},        // 90 % but not a for or while; file index 19 is past the list
        {200004, {"for", 0.13, 12345678}}, // file index 2 is past the list too
        {9, {"for", 0.01, 1}},
        {10, {"for", 0.02, 1}},
        {11, {"for", 0.03, 1}},
        {12, {"for", 0.04, 1}},
        {13, {"for", 0.05, 1}},
        {14, {"for", 0.05, 2}},             // ties keep position order
        {15, {"for", 0.06, 1}},
        {16, {"for", 0.001, 1}},            // the smallest: left out
    };
    EXPECT_EQ(profile_report_text(table, 10.0, s_files),
              "\n── Tarq profile: 10.000 s total · time inside each loop (includes loops inside it) ──\n"
              "    90.0%    9.0000 s  loop     ?:12  ×1\n"
              "    50.0%    5.0000 s  for      signin.tq:1  ×3" + s_hint + "\n"
              "    20.1%    2.0100 s  while    main.tq:7  ×40" + s_hint + "\n"
              "    20.0%    2.0000 s  while    main.tq:8  ×1\n"
              "     1.3%    0.1300 s  for      ?:4  ×12345678\n"
              "     0.6%    0.0600 s  for      main.tq:15  ×1\n"
              "     0.5%    0.0500 s  for      main.tq:13  ×1\n"
              "     0.5%    0.0500 s  for      main.tq:14  ×2\n"
              "     0.4%    0.0400 s  for      main.tq:12  ×1\n"
              "     0.3%    0.0300 s  for      main.tq:11  ×1\n"
              "     0.2%    0.0200 s  for      main.tq:10  ×1\n"
              "     0.1%    0.0100 s  for      main.tq:9  ×1\n");
}

TEST(ProfileTable, AddsRunsPerPositionOnTheCallingThreadOnly) {
    profile_table().clear();
    profile_add(5, "for", 0.5);
    profile_add(5, "for", 0.25);
    std::thread([] { profile_add(5, "for", 9.0); }).join();
    ASSERT_EQ(profile_table().size(), 1u);
    const auto& stats = profile_table().at(5);
    EXPECT_EQ(stats.kind, "for");
    EXPECT_DOUBLE_EQ(stats.seconds, 0.75);
    EXPECT_EQ(stats.count, 2u);
}
