// Inputs and the code editor in a real window under Xvfb: inputs_probe driven by UI scripts.
#include "runtime/window/highlight.h"
#include "tests/support/support.h"
#include "tests/support/ui_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tarq {
namespace {

using testing::Pixel;
using testing::Ppm;
using testing::UiRunOptions;
using testing::UiRunResult;

UiRunResult run_probe(const UiRunOptions& options) {
    static testing::UiSession session(testing::test_program("inputs_probe"));
    return session.run(options);
}

// The probe's lines that start with `prefix`, without it, in order.
std::vector<std::string> lines_of(const UiRunResult& run, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line.substr(prefix.size()));
    return out;
}

std::string last_of(const UiRunResult& run, const std::string& prefix) {
    auto lines = lines_of(run, prefix);
    return lines.empty() ? std::string("(none)") : lines.back();
}

TEST(ChatInputWindow, EnterSendsWhatWasTypedAndClearsTheKey) {
    UiRunResult run = run_probe({.script = "tap chat.box; type hello; wait 2; key enter; wait 3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});
    EXPECT_EQ(lines_of(run, "sent="), std::vector<std::string>{"hello"});
    // The field never saw the Enter: no line break was stored on the way.
    EXPECT_EQ(lines_of(run, "chat.box="), (std::vector<std::string>{"", "hello", ""}));
}

TEST(ChatInputWindow, ShiftEnterMakesANewLineAndSendsNothing) {
    UiRunResult run = run_probe({.script = "tap chat.box; type a; wait 2; key shift+enter; wait 2; type b; wait 3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(lines_of(run, "sent="), std::vector<std::string>{});
    EXPECT_EQ(last_of(run, "chat.box="), "a\\nb");
}

TEST(InputWindow, AValueStoredWhileTheFieldIsEditedShowsAtOnceAndTypingGoesOnInIt) {
    UiRunResult run = run_probe({.script = "tap name; type abc; wait 3; type x; wait 3"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(lines_of(run, "reloaded"), std::vector<std::string>{""});
    // The cursor stays after the third character; the stored text is what gets the x.
    EXPECT_EQ(last_of(run, "name="), "relxoaded");
}

// Pixels near the colour, as antialiased text leaves only some of its pixels at the full colour.
int pixels_near(const Ppm& ppm, Pixel colour, int tolerance, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            Pixel p = ppm.at(x, y);
            count += std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance
                     && std::abs(p.b - colour.b) <= tolerance;
        }
    return count;
}

TEST(CodeEditorWindow, TypedKeywordShowsInTheKeywordColour) {
    const Rgba keyword = code_colour(TokenClass::Keyword, false);
    const Pixel kKeyword{keyword.r, keyword.g, keyword.b};
    UiRunResult before = run_probe({.script = "tap code; wait 2; shot before.ppm"});
    UiRunResult after = run_probe({.script = "tap code; type fn; wait 3; shot after.ppm"});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    auto empty = before.image("before.ppm");
    auto typed = after.image("after.ppm");
    ASSERT_TRUE(empty && typed);
    EXPECT_EQ(pixels_near(*empty, kKeyword, 24, 0, 0, empty->width, empty->height), 0);
    EXPECT_GT(pixels_near(*typed, kKeyword, 24, 0, 0, typed->width, typed->height), 0);
}

} // namespace
} // namespace tarq
