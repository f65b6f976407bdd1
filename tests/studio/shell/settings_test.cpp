// The settings file: loading once, the rewrite, and what a value may not hold.
#include "studio/shell/shell.h"

#include "tests/studio/shell/shell_fixture.h"

#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace studio;
using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

class Settings : public ShellTest {
protected:
    std::string file() const { return workspace().at(".tarq/settings.txt"); }
    std::string saved() const { return read_file(file()); }
    void write(const std::string& text) const { workspace().write(".tarq/settings.txt", text); }
};

TEST_F(Settings, NothingIsMadeBeforeTheFirstSet) {
    EXPECT_EQ(setting_get("theme"), "");
    EXPECT_EQ(tarq::state_get("set.loaded"), "1");
    EXPECT_FALSE(fs::exists(home() + "/Desktop"));
    // The missing root comes with the first set.
    setting_set("autosave", "off");
    EXPECT_EQ(saved(), "autosave=off\n");
}

TEST_F(Settings, LoadsOnceAndRewritesInTheFixedOrder) {
    write("theme=Light\nautosave=off\nx=1\n\nno equals\ntheme=Dark\n");
    EXPECT_EQ(setting_get("theme"), "Dark"); // the last line wins
    EXPECT_EQ(setting_get("x"), "1");
    // Changes by another program are not seen once loaded.
    write("theme=Light\n");
    EXPECT_EQ(setting_get("theme"), "Dark");
    setting_set("notice.seen", "0.5.1");
    EXPECT_EQ(saved(), "autosave=off\ntheme=Dark\nnotice.seen=0.5.1\n");
    setting_set("acct.last", "ada@example.com");
    EXPECT_EQ(saved(), "autosave=off\ntheme=Dark\nnotice.seen=0.5.1\nacct.last=ada@example.com\n");
    EXPECT_EQ(setting_get("x"), "1"); // kept for the run, never written
}

TEST_F(Settings, EmptyValuesDropTheirLine) {
    write("autosave=off\ntheme=Light\n");
    setting_set("autosave", "");
    EXPECT_EQ(setting_get("autosave"), "");
    EXPECT_EQ(saved(), "theme=Light\n");
    setting_set("theme", "");
    EXPECT_EQ(saved(), "");
    EXPECT_TRUE(fs::exists(file()));
}

TEST_F(Settings, SplitsAtTheFirstEquals) {
    write("a=b=c\nacct.last=x=y\n");
    EXPECT_EQ(setting_get("a"), "b=c");
    EXPECT_EQ(setting_get("acct.last"), "x=y");
    setting_set("theme", "Light");
    EXPECT_EQ(saved(), "theme=Light\nacct.last=x=y\n");
    tarq::state_set("set.loaded", "");
    EXPECT_EQ(setting_get("acct.last"), "x=y"); // and reads back the same
}

TEST_F(Settings, CarriageReturnsBeforeLineFeedsAreNoPartOfTheValues) {
    write("theme=Light\r\nautosave=off\nacct.last=ada@example.org\r\n");
    EXPECT_EQ(setting_get("theme"), "Light");
    EXPECT_EQ(setting_get("acct.last"), "ada@example.org");
    // The first rewrite keeps every line, those that ended CR LF included.
    setting_set("notice.seen", "0.5.1");
    EXPECT_EQ(saved(), "autosave=off\ntheme=Light\nnotice.seen=0.5.1\nacct.last=ada@example.org\n");
}

TEST_F(Settings, ALineBreakInAValueIsKeptForTheRunOnly) {
    write("theme=Light\nautosave=off\n");
    for (const char* value : {"1.0\nacct.last=evil", "1.0\racct.last=evil", "1.0\r"}) {
        SCOPED_TRACE(value);
        setting_set("notice.seen", value);
        EXPECT_EQ(setting_get("notice.seen"), value);
        EXPECT_EQ(saved(), "autosave=off\ntheme=Light\n");
    }
}

TEST_F(Settings, AReadOnlyWorkspaceKeepsTheValueForTheRun) {
    if (ran_as_nobody())
        return;
    write("theme=Light\n");
    // Neither a temporary file beside it nor the file itself can be written.
    chmod(file().c_str(), 0400);
    chmod(workspace().at(".tarq").c_str(), 0500);
    setting_set("theme", "Dark"); // no failure: a toast tells the user
    EXPECT_EQ(setting_get("theme"), "Dark");
    EXPECT_EQ(saved(), "theme=Light\n");
    chmod(workspace().at(".tarq").c_str(), 0700);
}

TEST_F(Settings, AFileThatCannotBeWrittenKeepsTheValueForTheRun) {
    // Both fail for root too: nothing is made below a file, and no file replaces a folder.
    fs::create_directories(workspace().at(".tarq/settings.txt/inside"));
    setting_set("theme", "Light");
    EXPECT_EQ(setting_get("theme"), "Light");
    EXPECT_TRUE(fs::is_directory(file() + "/inside"));

    tarq::state_set("set.loaded", "");
    fs::remove_all(workspace().root());
    workspace().home().write("Desktop/Tarq Studio", "not a folder");
    setting_set("autosave", "off");
    EXPECT_EQ(setting_get("autosave"), "off");
    EXPECT_EQ(read_file(workspace().root()), "not a folder");
}

} // namespace
