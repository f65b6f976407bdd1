// The Studio source project's record, the developer status text and its file, the submit dialog.
#include "studio/studiodev/studiodev.h"

#include "tests/support/workspace.h"

#include "runtime/files.h"
#include "runtime/state.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Checks small pieces that the pull and the submission build on: reading a key of the record,
// setting the status text, opening the submit dialog. The functions are called directly, with no
// Core and no frames, and the results are read from the process state and from a temporary
// workspace. The record and the status file share one rule: a link on the way to them is not
// followed.
TEST(StudioSourceInfo, TheFirstLineOfTheKeyGivesItsValueUntrimmed) {
    TempWorkspace workspace;
    workspace.write("Studio source/.tarq/studio_source.txt",
                    "base=b=2\nversion=0.4.39\r\nversion=later\nsubmission= s-1 \nnoequals\n");
    // The first line of a key wins, so "later" is not read. "base=b=2" gives nothing because of
    // its second "=", and neither the carriage return nor the spaces around a value are cut off.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"base", ""}, {"version", "0.4.39\r"}, {"submission", " s-1 "}, {"noequals", ""}, {"other", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(studio_source_info_get(c.key), c.value);
    }
}

TEST(StudioSourceInfo, AMissingFileOrALinkAlongTheRecordReadsEmpty) {
    TempWorkspace workspace;
    EXPECT_EQ(studio_source_info_get("version"), "");
    TempDir elsewhere;
    fs::create_directories(elsewhere.str() + "/.tarq");
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the read. If the link were followed, the answer would be "9".
    std::ofstream(elsewhere.str() + "/.tarq/studio_source.txt") << "version=9\n";
    fs::create_directory_symlink(elsewhere.str(), workspace.at("Studio source"));
    EXPECT_EQ(studio_source_info_get("version"), "");
}

TEST(StudioStatus, TheTextGoesToOutputAndToTheStatusFileOnlyWhenTheFolderIsThere) {
    TempWorkspace workspace;
    studio_status_set("first");
    EXPECT_EQ(state_get("output"), "first");
    // A status must not create the project folder. Only .tarq is made, inside a folder that is
    // already there, as the next part shows.
    EXPECT_FALSE(fs::exists(workspace.at("Studio source")));

    fs::create_directories(workspace.at("Studio source"));
    studio_status_set("second\nline");
    EXPECT_EQ(state_get("output"), "second\nline");
    EXPECT_EQ(tarq::file_read_text(workspace.at("Studio source/.tarq/studio_status.md")),
              "# Studio submission status\n\nsecond\nline\n");
}

TEST(StudioStatus, ALinkedRecordFolderIsNotWrittenThrough) {
    TempWorkspace workspace;
    TempDir elsewhere;
    fs::create_directories(workspace.at("Studio source"));
    fs::create_directory_symlink(elsewhere.str(), workspace.at("Studio source/.tarq"));
    studio_status_set("text");
    EXPECT_EQ(state_get("output"), "text");
    EXPECT_FALSE(fs::exists(elsewhere.str() + "/studio_status.md"));
}

TEST(StudioStatus, AStatusFileThatCannotBeWrittenKeepsTheTextAndNeverEndsStudio) {
    TempWorkspace workspace;
    // A file where the record folder belongs fails the same way as root or not.
    workspace.write("Studio source/.tarq", "not a folder");
    // The failed write must neither throw nor put an error in place of the text.
    studio_status_set("still shown");
    EXPECT_EQ(state_get("output"), "still shown");
    EXPECT_EQ(tarq::file_read_text(workspace.at("Studio source/.tarq")), "not a folder");
}

TEST(StudioSubmitDialog, OpensWithTheTrimmedDescription) {
    // Only the ends are trimmed; the spaces between the words stay.
    studio_submit_dialog_open("  \tFixed the tab order \n");
    EXPECT_EQ(state_get("dialog"), "se-submit");
    EXPECT_EQ(state_get("dialog.text"), "Fixed the tab order");
}

} // namespace
