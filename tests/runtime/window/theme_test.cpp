#include "runtime/window/theme.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarq::testing;

namespace {

TEST(TouchMode, OnlyExactlyOneSwitchesItOnAndTheVariableIsReadOnce) {
    const struct {
        const char* value; // nullptr: unset
        const char* expected;
    } rows[] = {
        {"1", "on on"},    {nullptr, "off off"}, {"", "off off"},   {"0", "off off"},  {"true", "off off"},
        {"yes", "off off"}, {" 1", "off off"},   {"1 ", "off off"}, {"01", "off off"}, {"\xff", "off off"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(unset)");
        std::map<std::string, std::string> env;
        // run_child unsets a variable given an empty value; an empty TARQ_TOUCH goes through sh.
        std::vector<std::string> argv{test_program("touch_probe")};
        if (row.value && *row.value)
            env["TARQ_TOUCH"] = row.value;
        else if (row.value)
            argv = {"/usr/bin/env", "TARQ_TOUCH=", test_program("touch_probe")};
        else
            env["TARQ_TOUCH"] = "";
        auto child = run_child(argv, env);
        EXPECT_EQ(child.exit_code, 0) << child.err;
        // The probe flips the variable after the first call; the second answer must not follow it.
        EXPECT_EQ(child.out, std::string(row.expected) + "\n");
    }
}

TEST(Theme, StartsDark) {
    EXPECT_FALSE(tarq::theme_light());
    EXPECT_EQ(tarq::theme_colour(tarq::palette::kBackground), (tarq::Rgba{20, 21, 27, 255}));
}

TEST(Theme, TranslucentColoursAreHandedToImGuiUnmultiplied) {
    using tarq::Rgba;
    const struct {
        Rgba premultiplied;
        Rgba straight;
    } rows[] = {
        {{51, 20, 2, 60}, {217, 85, 9, 60}},   // light selection fill: the accent, mostly
        {{70, 37, 16, 70}, {255, 135, 58, 70}}, // dark selection fill
        {{0, 0, 0, 90}, {0, 0, 0, 90}},         // shadows stay black
        {{20, 21, 27, 255}, {20, 21, 27, 255}}, // opaque colours are unchanged
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tarq::unmultiplied(row.premultiplied), row.straight);
}

} // namespace
