/*
 * Checks how script text turns into a queue of steps, without running one. Each table row is
 * parsed, the steps are written out as text by steps_text, and both they and the reported messages
 * are compared, so a row also pins down whether an odd line is silently accepted. The parser
 * carries the pointer position and the held modifiers from line to line, and several rows use more
 * than one command to show it.
 */
#include "runtime/window/script/script.h"

#include "tests/runtime/window/script/steps_text.h"

#include <gtest/gtest.h>

using namespace tarq;
using tarq::testing::steps_text;

namespace {
struct Parsed {
    std::vector<std::string> steps;
    std::vector<std::string> messages;
};

// Collects the messages in the order they are reported, so that a test can compare them with the
// lines that caused them.
Parsed parse(std::string_view script) {
    Parsed out;
    auto steps = ui_script_parse(script, [&](const std::string& m) { out.messages.push_back(m); });
    out.steps = steps_text(steps);
    return out;
}

// The caller passes the line with its quotes and escapes already in place, since the parser quotes
// what it reports.
std::string dont_understand(std::string_view quoted_line) {
    return "TARQ_UI_SCRIPT: don't understand " + std::string(quoted_line);
}
} // namespace

// Buttons act where the last command left the pointer: 0,0 at the start, the target of a move or
// click, the end of a drag. A drag goes there in eight equal moves, so 80,16 is reached in steps
// of 10,2. Modifiers on a click are added to the held ones for its duration, and the held set is
// put back afterwards.
TEST(ScriptParse, CommandsQueueTheirSteps) {
    struct Case {
        // Words that aren't numbers are passed over and surplus ones ignored, so "move x 10 y 20"
        // works. Counts lose their fraction and are kept in range: 2.9 gives 2, -3 gives 0, and
        // 1e20 gives 4294967295, the largest 32-bit value.
        const char* script;
        // In typed text \n and \t become a line break and a tab, and any other backslash stays. A
        // doubled backslash is no escape: in \\n the first one is kept and the second forms a line
        // break with the n.
        std::vector<std::string> steps;
    } cases[] = {
        {"move 10 20; down; move 50 60; up",
         {"[moved 10,20]", "[press 10,20]", "[moved 50,60]", "[release 50,60]"}},
        {"down", {"[press 0,0]"}},
        {"move x 10 y 20", {"[moved 10,20]"}},
        {"move 1.5e1 -2 99", {"[moved 15,-2]"}},
        {"move +3 .5", {"[moved 3,0.5]"}},
        {"rdown; rup", {"[rpress 0,0]", "[rrelease 0,0]"}},
        {"click 100 200", {"[moved 100,200]", "[press 100,200]", "[release 100,200]"}},
        {"click 100 200 shift",
         {"mods shift", "[moved 100,200]", "[press 100,200]", "[release 100,200]", "mods none"}},
        {"mods cmd; click 1 2 shift+alt",
         {"mods cmd", "mods cmd+shift+alt", "[moved 1,2]", "[press 1,2]", "[release 1,2]", "mods cmd"}},
        {"click 100 200 foo", {"[moved 100,200]", "[press 100,200]", "[release 100,200]"}},
        {"click 5 6; up", {"[moved 5,6]", "[press 5,6]", "[release 5,6]", "[release 5,6]"}},
        {"dblclick 7 8",
         {"[moved 7,8]", "fast on", "[press 7,8]", "[release 7,8]", "[press 7,8]", "[release 7,8]", "fast off"}},
        {"drag 0 0 80 16; down",
         {"[moved 0,0]", "[press 0,0]", "[moved 10,2]", "[moved 20,4]", "[moved 30,6]", "[moved 40,8]",
          "[moved 50,10]", "[moved 60,12]", "[moved 70,14]", "[moved 80,16]", "[release 80,16]", "[press 80,16]"}},
        {"key cmd+s", {"[key S down cmd, key S up cmd]"}},
        {"key cmd+c", {"[key C down cmd, key C up cmd, copy]"}},
        {"key ctrl+x", {"[key X down cmd, key X up cmd, cut]"}},
        {"key shift+c", {"[key C down shift, key C up shift]"}},
        {"key Page Down", {"[key PageDown down, key PageDown up]"}},
        {"key foo", {}},
        {"key", {}},
        {"mods cmd+shift", {"mods cmd+shift"}},
        {"mods none", {"mods none"}},
        {"mods", {"mods none"}},
        {"type Hello\\nWorld", {"[text \"Hello\\nWorld\"]"}},
        {"type  x  ", {"[text \"x\"]"}},
        {"type a\\tb\\x\\\\n", {"[text \"a\\tb\\\\x\\\\\\n\"]"}},
        {"paste one\\ntwo", {"[paste \"one\\ntwo\"]"}},
        {"copy; cut", {"[copy]", "[cut]"}},
        {"scroll 120", {"[wheel 0,-120]"}},
        {"scroll -40", {"[wheel 0,40]"}},
        {"wait", {"wait 1"}},
        {"wait 2.9", {"wait 2"}},
        {"wait 0", {"wait 0"}},
        {"wait -3", {"wait 0"}},
        {"wait 1e20", {"wait 4294967295"}},
        {"wait soon", {"wait 1"}},
        {"pause", {"pause 100"}},
        {"pause 250.7", {"pause 250"}},
        {"pause -5", {"pause 0"}},
        {"run", {"run 100"}},
        {"run 1500", {"run 1500"}},
        {"shot out.ppm", {"shot \"out.ppm\""}},
        {"shot", {"shot \"\""}},
        {"shot /tmp/a b.ppm", {"shot \"/tmp/a b.ppm\""}},
        {"choose cancel; choose; choose  ", {"choose \"\"", "choose \"\"", "choose \"\""}},
        {"choose /home/u/x.tq", {"choose \"/home/u/x.tq\""}},
        {"drop /tmp/x.png", {"drop \"/tmp/x.png\""}},
        {"", {}},
        {" ;;\n\r\n ; \t", {}},
        {"wait 2\r\nwait 3\r\n", {"wait 2", "wait 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Parsed p = parse(c.script);
        EXPECT_EQ(p.steps, c.steps);
        // No row here may report anything, not even "key foo", which yields no step, or "click 100
        // 200 foo", whose last word is dropped.
        EXPECT_EQ(p.messages, std::vector<std::string>{});
    }
}

TEST(ScriptParse, TapTextGivesLabelAreaAndNth) {
    struct Case {
        const char* script;
        const char* step;
    } cases[] = {
        {"tap Save", "tap \"Save\""},
        {"rtap Save", "rtap \"Save\""},
        {"tap   Save all  ", "tap \"Save all\""},
        {"tap Save #2", "tap \"Save\" #2"},
        {"tap Save #0", "tap \"Save\" #0"},
        {"tap Save #+3", "tap \"Save\" #3"},
        {"tap Save #-3", "tap \"Save #-3\""},
        {"tap Item #x", "tap \"Item #x\""},
        {"tap Save #99999999999999999999", "tap \"Save #99999999999999999999\""},
        {"tap #1 #2", "tap \"#1\" #2"},
        {"tap Save in top", "tap \"Save\" in \"top\""},
        {"tap Save @top", "tap \"Save\" in \"top\""},
        {"tap Save in top #2", "tap \"Save\" in \"top\" #2"},
        {"tap Open in new window", "tap \"Open in new window\""},
        {"tap Sign in", "tap \"Sign in\""},
        {"tap Log in in top", "tap \"Log in\" in \"top\""},
        {"tap a@b.com @status", "tap \"a@b.com\" in \"status\""},
        {"tap Mail @ top", "tap \"Mail\" in \"top\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Parsed p = parse(c.script);
        EXPECT_EQ(p.steps, std::vector<std::string>{c.step});
        EXPECT_EQ(p.messages, std::vector<std::string>{});
    }
}

// A semicolon ends a command even inside typed text, so "type a;b" types a and then fails on b. A
// # starts no comment, command names are case-sensitive, and a blank, not a tab, has to follow
// them. Lines are quoted after trimming, with tabs, quotes and backslashes escaped.
TEST(ScriptParse, ReportsLinesItCannotUnderstandAndGoesOn) {
    struct Case {
        const char* script;
        std::vector<std::string> steps;
        std::vector<std::string> messages;
    } cases[] = {
        {"type a;b", {"[text \"a\"]"}, {dont_understand("\"b\"")}},
        {"# a comment\nwait", {"wait 1"}, {dont_understand("\"# a comment\"")}},
        {"Wait 2", {}, {dont_understand("\"Wait 2\"")}},
        {"wait\t2", {}, {dont_understand("\"wait\\t2\"")}},
        {"move 10", {}, {dont_understand("\"move 10\"")}},
        {"click x y", {}, {dont_understand("\"click x y\"")}},
        {"dblclick 1", {}, {dont_understand("\"dblclick 1\"")}},
        {"drag 1 2 3", {}, {dont_understand("\"drag 1 2 3\"")}},
        {"scroll", {}, {dont_understand("\"scroll\"")}},
        {"scroll down", {}, {dont_understand("\"scroll down\"")}},
        {"tap", {}, {dont_understand("\"tap\"")}},
        {"rtap   ", {}, {dont_understand("\"rtap\"")}},
        {"move nan 1 2", {"[moved 1,2]"}, {}},
        {"say \"hi\" \\o/", {}, {dont_understand("\"say \\\"hi\\\" \\\\o/\"")}},
        {"mods cmd+foo", {}, {"TARQ_UI_SCRIPT: mods: \"cmd+foo\" isn't shift, cmd, alt or none"}},
        {"mods meta", {}, {"TARQ_UI_SCRIPT: mods: \"meta\" isn't shift, cmd, alt or none"}},
        {"bogus; wait 3; mods x; wait", {"wait 3", "wait 1"},
         {dont_understand("\"bogus\""), "TARQ_UI_SCRIPT: mods: \"x\" isn't shift, cmd, alt or none"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Parsed p = parse(c.script);
        // A bad line adds no step of its own and doesn't stop the commands after it.
        EXPECT_EQ(p.steps, c.steps);
        EXPECT_EQ(p.messages, c.messages);
    }
}

TEST(ScriptParse, AFailedModsLineLeavesTheHeldModifiers) {
    // Had the failed line changed the held set, cmd would show up in the steps of the click.
    // Instead alt joins the earlier shift, and shift alone is put back.
    Parsed p = parse("mods shift; mods cmd+foo; click 1 2 alt");
    EXPECT_EQ(p.steps, (std::vector<std::string>{"mods shift", "mods shift+alt", "[moved 1,2]", "[press 1,2]",
                                                 "[release 1,2]", "mods shift"}));
}

// Words are compared without regard to case or surrounding blanks, empty parts between plus signs
// are skipped, and ctrl means the same as cmd. One unknown word rejects the whole text. The result
// is then no value, which differs from an empty KeyMods: that is a valid request to hold nothing.
TEST(ScriptModsParse, ReadsModifierWords) {
    struct Case {
        const char* text;
        std::optional<KeyMods> mods;
    } cases[] = {
        {"", KeyMods{}},
        {"none", KeyMods{}},
        {"NONE+", KeyMods{}},
        {"cmd+shift", KeyMods{.shift = true, .command = true}},
        {" Ctrl + Option ", KeyMods{.alt = true, .command = true}},
        {"command++alt", KeyMods{.alt = true, .command = true}},
        {"shift+foo", std::nullopt},
        {"s", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui_script_mods_parse(c.text), c.mods);
    }
}
