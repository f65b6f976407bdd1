// Developer downloads from the local Core: what is saved into "Developer downloads", what is
// skipped with its line, and the answers and folders that save nothing.
#include "tests/studio/studiodev/developer.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/paths.h"

#include <filesystem>

using namespace studio;
using namespace tarq::testing;
using tarq::json_pair;
using tarq::state_get;
namespace fs = std::filesystem;

namespace {

// A test offers entries to the Core, runs one fetch and compares the output text with what is on
// disk. The developer is signed in first because offers are kept by email address.
class Downloads : public DeveloperTest {
protected:
    void SetUp() override {
        DeveloperTest::SetUp();
        sign_in_as("developer");
    }
    // The items are raw JSON, so a test can also offer entries that item() can't build, such as
    // one without data. The email has to be the default one of sign_in_as, or the offer would be
    // for somebody else.
    void offer(const std::string& items) {
        core().post("/test/studio_downloads", "{" + json_pair("email", "dev@example.com") + ",\"files\":[" + items + "]}");
    }
    static std::string item(const std::string& name, const std::string& b64 = "aGk=") {
        return "{" + json_pair("name", name) + "," + json_pair("b64", b64) + "}";
    }
    // The busy mark and the first message are there as soon as the start returns, before any
    // dev_step. The mark has to be gone after the answer whatever the answer was, so this also
    // holds for the failing cases.
    void fetch() {
        developer_downloads_start();
        EXPECT_EQ(state_get("se.dl"), "1");
        EXPECT_EQ(state_get("output"), "Getting developer downloads from the Tarq Core…");
        step_through("se-dl");
        EXPECT_EQ(state_get("se.dl"), "");
    }
    std::string folder() const { return m_workspace.at("Developer downloads"); }
};

TEST_F(Downloads, OddNamesAreSkippedWithTheirLinesAndTheOthersSaved) {
    // Seven odd names come first: a leading dot, both kinds of slash, an empty name, a colon, a
    // tilde and the parent folder. A dot inside a name, spaces and brackets are fine. The last
    // three have a good name with bad data, no data, and a number for a name.
    offer(item(".env") + "," + item("sub/a.txt") + "," + item("a\\b.txt") + "," + item("") + "," + item("a:b.txt") + ","
          + item("~x") + "," + item("..") + "," + item("a.b") + "," + item("notes (final).pdf", "AAEC") + ","
          + item("bad.bin", "not base64!") + ",{\"name\":\"nob64.txt\"},{\"name\":5,\"b64\":\"aGk=\"}");
    fetch();
    // The number in the heading counts the entries offered, not the files written: 7 odd, 2 saved
    // and 3 damaged make 12. The lines keep the order of the offer, and an odd name is not
    // repeated in its line, while a damaged entry is named.
    EXPECT_EQ(state_get("output"), "Saved 12 developer downloads in " + folder()
                                       + ":\n  - skipped an odd name\n  - skipped an odd name\n  - skipped an odd name"
                                         "\n  - skipped an odd name\n  - skipped an odd name\n  - skipped an odd name"
                                         "\n  - skipped an odd name\n  - a.b\n  - notes (final).pdf"
                                         "\n  - skipped (damaged data): bad.bin\n  - skipped (damaged data): nob64.txt"
                                         "\n  - skipped (damaged data): 5");
    EXPECT_EQ(tarq::file_read_text(folder() + "/a.b"), "hi");
    EXPECT_EQ(tarq::file_read_b64(folder() + "/notes (final).pdf"), "AAEC");
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(folder()))
        saved.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    // The exact list also proves that a damaged entry leaves no empty or partial file.
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{"a.b", "notes (final).pdf"}));
    EXPECT_FALSE(fs::exists(m_workspace.at(".tarq-refused")));
}

TEST_F(Downloads, OneFileIsSingularAndASecondFetchReplacesItKeepingTheRest) {
    m_workspace.write("Developer downloads/old.txt", "kept");
    m_workspace.write("Developer downloads/a.txt", "before");
    offer(item("a.txt"));
    fetch();
    EXPECT_EQ(state_get("output"), "Saved 1 developer download in " + folder() + ":\n  - a.txt");
    EXPECT_EQ(tarq::file_read_text(folder() + "/a.txt"), "hi");
    EXPECT_EQ(tarq::file_read_text(folder() + "/old.txt"), "kept");
}

TEST_F(Downloads, AnswersThatSaveNothing) {
    struct Case {
        const char* what;
        int status; // 0: the Core's own answer
        const char* body;
        const char* output;
    } cases[] = {
        {"no files", 0, "", "No developer downloads right now."},
        {"server error", 500, "{}", "Couldn't get developer downloads (500)."},
        {"not JSON", 200, "files", "Couldn't get developer downloads (200)."},
        {"files not a list", 200, "{\"files\":{}}", "Couldn't get developer downloads (200)."},
    };
    // An empty list is a good answer with its own message; the other cases are answers that can't
    // be used, and their message carries the status, even when that is 200.
    offer("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.status)
            core().force("/v1/studio/downloads", c.status, c.body);
        fetch();
        EXPECT_EQ(state_get("output"), c.output);
        // The folder isn't even created when there is nothing to save. The cases share one
        // workspace, so a folder made by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(folder()));
    }
}

TEST_F(Downloads, ALinkedFolderOrAFileInItsPlaceSavesNothing) {
    offer(item("a.txt"));
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.str(), folder());
    fetch();
    EXPECT_EQ(state_get("output"),
              "Developer downloads is a link to another folder, so nothing was saved. Make it an ordinary folder.");
    EXPECT_TRUE(fs::is_empty(elsewhere.str()));

    // Removing the path takes away the link itself, not the folder it leads to, and frees the name
    // for an ordinary file. The offer made above answers this second fetch as well.
    fs::remove(folder());
    m_workspace.write("Developer downloads", "a file");
    fetch();
    EXPECT_TRUE(state_get("output").starts_with("Couldn't save developer downloads: ")) << state_get("output");
    EXPECT_EQ(tarq::file_read_text(folder()), "a file");
}

TEST_F(Downloads, ALinkInsideIsSkippedWithoutALine) {
    TempDir elsewhere;
    const std::string outside = elsewhere.str() + "/a.txt";
    // The offered a.txt holds other data, so a write that followed the link would change this
    // text.
    tarq::file_write(outside, "outside");
    fs::create_directories(folder());
    fs::create_symlink(outside, folder() + "/a.txt");
    offer(item("a.txt") + "," + item("b.txt"));
    fetch();
    // The linked a.txt still counts in the 2 of the heading but gets no line of its own.
    EXPECT_EQ(state_get("output"), "Saved 2 developer downloads in " + folder() + ":\n  - b.txt");
    EXPECT_EQ(tarq::file_read_text(outside), "outside");
}

} // namespace
