// The files body on a real temporary tree: what is sent, in which order, and what is left out.
#include "studio/projects/projects.h"

#include "tests/support/workspace.h"

#include "runtime/json.h"
#include "runtime/state.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace tarq;
using namespace studio;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The body's members as JSON reads them back, in the order written.
Members members_of(const std::string& body) {
    JsonDoc doc = json_open(body);
    // The fatal ASSERT form needs a function returning void, so a body that does not parse is
    // reported here and then leaves through the early return.
    EXPECT_TRUE(doc.valid()) << body;
    Members members;
    if (!doc.valid())
        return members;
    JsonMemberIter it = json_members(doc, body, 0);
    while (auto member = json_members_next(it)) {
        // The iterator gives a name and an index into the document's nodes; the node holds only
        // offsets, so the value is cut out of the body and then unescaped.
        const JsonNode& node = doc.nodes[member->second];
        members.emplace_back(member->first, json_text(body.substr(node.start, node.end - node.start), ""));
    }
    return members;
}

// Builds a project with four sources that must be sent, among entries that must not be: dot names,
// an upper-case ending, pages, notes, another project's file, an empty folder and links to a
// folder and to a file.
class FilesBody : public ::testing::Test {
protected:
    void SetUp() override {
        state_set("proj", "p");
        state_set("override.path", "");
        ws.write("p/main.tq", "fn main():\n");
        ws.write("p/B.tq", "b");
        ws.write("p/a.tq", "a");
        ws.write("p/lib/util.tq", "u");
        for (const char* skipped : {"p/.hidden.tq", "p/.tarq/x.tq", "p/X.TQ", "p/notes.tqp", "p/README.md",
                                    "p/docs/notes.md", "other/z.tq"})
            ws.write(skipped, "skipped");
        fs::create_directories(ws.at("p/empty"));
        fs::create_directory_symlink(ws.at("other"), ws.at("p/linked"));
        fs::create_symlink(ws.at("p/a.tq"), ws.at("p/link.tq"));
    }
    // State outlives the fixture, so the project and the override are blanked for whatever test
    // runs next.
    void TearDown() override {
        state_set("proj", "");
        state_set("override.path", "");
    }
    TempWorkspace ws;
};

// Byte order puts "B.tq" (0x42) before "a.tq" (0x61), and a folder's files come at the folder's
// own place, so "lib/util.tq" precedes "main.tq".
TEST_F(FilesBody, SourcesInByteOrderDepthFirstWithoutStrayCommas) {
    const Text body = files_body("");
    EXPECT_EQ(body, "{\"B.tq\":\"b\",\"a.tq\":\"a\",\"lib/util.tq\":\"u\",\"main.tq\":\"fn main():\\n\"}");
    // collect_files returns members without braces, each name led by the given prefix. An empty
    // folder gives an empty string, which must not earn a comma when the pieces are joined.
    EXPECT_EQ(collect_files("p/lib", "lib/", ""), "\"lib/util.tq\":\"u\"");
    EXPECT_EQ(collect_files("p/empty", "empty/", ""), "");
}

TEST_F(FilesBody, LinkedProjectsAndRefusedOrMissingNamesGiveAnEmptyObject) {
    fs::create_directory_symlink(ws.at("p"), ws.at("q"));
    // Gives the refusal folder a source, so that a refused name such as "a:b" would show "r.tq" if
    // it were followed there.
    ws.write(".tarq-refused/r.tq", "refused");
    for (const char* project : {"", "q", "a:b", "../p", "missing"}) {
        SCOPED_TRACE(project);
        state_set("proj", project);
        EXPECT_EQ(files_body(""), "{}");
    }
}

// The count stays at four in each row: an override replaces the text of a listed source and never
// adds a member, as "nope.tq" shows. An empty text counts as no override.
TEST_F(FilesBody, OverrideOnlyForAnExistingSourceAndOnlyWhenGiven) {
    struct Case {
        const char* path;
        const char* text;
        std::string main;  // what main.tq carries
        std::size_t count; // members
    } cases[] = {
        {"main.tq", "fn main():\n    print(2)\n", "fn main():\n    print(2)\n", 4},
        {"main.tq", "", "fn main():\n", 4},
        {"nope.tq", "new", "fn main():\n", 4},
        {"", "new", "fn main():\n", 4},
        {"lib/util.tq", "new", "fn main():\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.text);
        state_set("override.path", c.path);
        const Members members = members_of(files_body(c.text));
        // Fatal, because the members are then read by position: in byte order 2 is "lib/util.tq"
        // and 3 is "main.tq".
        ASSERT_EQ(members.size(), c.count);
        EXPECT_EQ(members[3], (std::pair<std::string, std::string>{"main.tq", c.main}));
        EXPECT_EQ(members[2].second, std::string(c.path) == "lib/util.tq" ? "new" : "u");
    }
}

TEST_F(FilesBody, TextsComeBackWholeAndInvalidUtf8IsSentEmpty) {
    // Mixes quotes, backslashes, a tab, a carriage return, two-byte letters and a control byte, so
    // that both escaping and its reversal are tested.
    const std::string tricky = "s = \"a\\\"b\" \\\\ \tx\r\n# \xC3\xA9t\xC3\xA9 \x01\n";
    ws.write("p/main.tq", tricky);
    // The bytes 0xFF and 0xFE never occur in UTF-8. The file keeps its member but with an empty
    // text, so the valid start "ok " is not sent either.
    ws.write("p/bad.tq", "ok \xFF\xFE");
    // A name that is not UTF-8 is left out, never sent under list_dir's replaced form.
    ws.write("p/\xFF.tq", "not utf-8 name");
    const Text body = files_body("");
    EXPECT_NE(body.find("\xC3\xA9t\xC3\xA9"), Text::npos) << "non-ASCII is sent unescaped";
    EXPECT_EQ(members_of(body), (Members{{"B.tq", "b"}, {"a.tq", "a"}, {"bad.tq", ""}, {"lib/util.tq", "u"}, {"main.tq", tricky}}));
}

} // namespace
