// The app id file: the lenient reading, the layout of a new id, and where it is not stored.
#include "studio/publish/publish.h"

#include "tests/support/workspace.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace studio;
using tarq::testing::read_file;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// Checks the layout of a freshly made id: dashes at 8, 13, 18 and 23, a '4' at 14, an '8' at 19
// and lower-case hex elsewhere. A failed size check returns from this helper only, so the calling
// test runs on.
void expect_new_layout(const std::string& id) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i = 0; i < id.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else if (i == 14)
            EXPECT_EQ(id[i], '4');
        else if (i == 19)
            EXPECT_EQ(id[i], '8');
        else
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
    }
}

// The lenient reading: outer blanks and line ends don't count, and what is left needs 36
// characters and a dash at 8, while letter case and the later characters may be anything. In the
// "characters, not bytes" row each é takes two bytes in UTF-8, so a byte count would turn that id
// away.
TEST(AppId, KeepsAWellFormedIdAsItStandsAndReplacesAnyOther) {
    TempWorkspace ws;
    struct Case {
        const char* name;
        std::string stored;
        std::string kept; // "" when a new id replaces it
    } cases[] = {
        {"CRLF", "0123abcd-0000-4000-8000-00000000abcd\r\n", "0123abcd-0000-4000-8000-00000000abcd"},
        {"spaces", "  0123abcd-0000-4000-8000-00000000abcd  ", "0123abcd-0000-4000-8000-00000000abcd"},
        {"upper case", "0123ABCD-0000-4000-8000-00000000ABCD\n", "0123ABCD-0000-4000-8000-00000000ABCD"},
        {"anything else", "XXXXXXXX-yyyy-zz?zzzzzzzzzzzzzzzzzzz", "XXXXXXXX-yyyy-zz?zzzzzzzzzzzzzzzzzzz"},
        {"characters, not bytes", "01234567-9abc-éééééééééééééééééééééé", "01234567-9abc-éééééééééééééééééééééé"},
        {"35 characters", "0123abcd-0000-4000-8000-00000000abc\n", ""},
        {"37 characters", "0123abcd-0000-4000-8000-00000000abcde\n", ""},
        {"no dash at 8", "0123abcdx0000-4000-8000-00000000abcd\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws.write("p/.tarq/app_id", c.stored);
        const AppId got = app_id_get("p");
        EXPECT_EQ(got.message, "");
        if (!c.kept.empty()) {
            EXPECT_EQ(got.id, c.kept);
            // The file is compared with its untrimmed text: trimming happens in the answer, not on
            // disk.
            EXPECT_EQ(read_file(ws.at("p/.tarq/app_id")), c.stored) << "not rewritten";
        } else {
            expect_new_layout(got.id);
            EXPECT_EQ(read_file(ws.at("p/.tarq/app_id")), got.id + "\n");
            // A second read must give the same id, which shows that the replacement was stored and
            // is itself well formed.
            EXPECT_EQ(app_id_get("p").id, got.id) << "and kept from then on";
        }
    }
}

TEST(AppId, IsStoredOnlyInAnExistingFolderFreeOfLinks) {
    TempWorkspace ws;
    ws.write("p/main.tq", "");
    const AppId first = app_id_get("p");
    const AppId second = app_id_get("p");
    expect_new_layout(first.id);
    // With no ".tarq" folder there is nowhere to store an id, so two calls give two ids. A caller
    // that needs a stable id must have the folder first.
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(fs::exists(ws.at("p/.tarq")));

    // The id behind the link is well formed, so it would be returned if the link were followed.
    fs::create_directories(ws.at("elsewhere/.tarq"));
    fs::create_directory_symlink(ws.at("elsewhere"), ws.at("linked"));
    ws.write("elsewhere/.tarq/app_id", "0123abcd-0000-4000-8000-00000000abcd\n");
    EXPECT_NE(app_id_get("linked").id, "0123abcd-0000-4000-8000-00000000abcd") << "never read through a link";
    // The new id must not be written through the link either.
    EXPECT_EQ(read_file(ws.at("elsewhere/.tarq/app_id")), "0123abcd-0000-4000-8000-00000000abcd\n");
}

// As root the test runs again as nobody, for whom a read-only folder stays read-only.
TEST(AppId, AFailedWriteComesBackWithTheIdAndTheMessage) {
    if (tarq::testing::ran_as_nobody())
        return;
    TempWorkspace ws;
    fs::create_directories(ws.at("p/.tarq"));
    // Mode 0500 lets the folder be entered and listed but takes no new file.
    ASSERT_EQ(chmod(ws.at("p/.tarq").c_str(), 0500), 0);
    const AppId got = app_id_get("p");
    // Write permission comes back before the checks, so a failing one doesn't leave a folder that
    // can't be emptied.
    ASSERT_EQ(chmod(ws.at("p/.tarq").c_str(), 0700), 0);
    expect_new_layout(got.id);
    EXPECT_TRUE(got.message.starts_with("can't write file ")) << got.message;
    EXPECT_NE(got.message.find("Permission denied"), std::string::npos) << got.message;
    EXPECT_FALSE(fs::exists(ws.at("p/.tarq/app_id")));
}

} // namespace
