// Pulling Studio's source from the local Core into "Studio source": what is written, kept and
// skipped, the record, the editor, and the folders that are refused.
#include "tests/studio/studiodev/developer.h"

#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/json.h"

#include <filesystem>

using namespace studio;
using namespace tarq::testing;
using tarq::json_pair;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Checks a pull from the request to the files on disk. pull() starts the request and steps until
// its answer has been taken; the tests then read the workspace folder, the record
// .tarq/studio_source.txt and "output". An answer of the wrong shape is refused as a whole, while
// single odd names, damaged assets and linked targets are skipped and listed. The last two tests
// write the record directly, with no Core. The string here is the image data that the asset checks
// send or compare.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

class Pull : public DeveloperTest {
protected:
    void SetUp() override {
        DeveloperTest::SetUp();
        sign_in_as("developer");
    }
    // Both phase checks hold for refused and failed pulls too: the start goes to "pulling"
    // whatever the folder looks like, and the phase is empty again once the answer has been taken.
    // A refusal is therefore seen only after the steps.
    void pull() {
        studio_source_pull_start();
        EXPECT_EQ(state_get("se.phase"), "pulling");
        step_through("se-src");
        EXPECT_EQ(state_get("se.phase"), "");
    }
    std::string read(const std::string& relative) const { return tarq::file_read_text(m_workspace.at(relative)); }
};

TEST_F(Pull, ReplacesTheSourceKeepsOtherFilesAndEndsTheFollowing) {
    m_workspace.write("Studio source/main.tq", "fn main():\n    print(\"my edit\")\n");
    m_workspace.write("Studio source/notes.txt", "mine");
    // An older base and a followed submission, so the check of the record can show both values
    // replaced and the submission line gone.
    m_workspace.write("Studio source/.tarq/studio_source.txt", "base=b0\nversion=0.4.30\nsubmission=sub-old\n");
    state_set("se.state", "pending");
    core().set_studio_version("0.4.38");
    pull();

    EXPECT_EQ(read("Studio source/.tarq/studio_source.txt"), "base=b1\nversion=0.4.38\n");
    EXPECT_NE(read("Studio source/main.tq").find("Tarq Studio"), std::string::npos);
    EXPECT_FALSE(read("Studio source/ai.tq").empty());
    // Compared as base64, so even one changed byte of the written image would show.
    EXPECT_EQ(tarq::file_read_b64(m_workspace.at("Studio source/assets/logo.png")), kPng);
    EXPECT_EQ(read("Studio source/notes.txt"), "mine");
    // The pending submission is given up along with the old source: its state is emptied and its
    // id is no longer in the record.
    EXPECT_EQ(state_get("se.state"), "");
    EXPECT_EQ(state_get("open:Studio source"), "1");
    EXPECT_EQ(state_get("file"), "Studio source/main.tq");
    // The buffer has to match the new file; with the old text still in it, a save would put "my
    // edit" back.
    EXPECT_EQ(state_get("buf:Studio source/main.tq"), read("Studio source/main.tq"));
    const std::string done = "✓ Studio 0.4.38's source is in “Studio source”. Ask the AI for a change, press Preview "
                             "to try it, then Submit to Studio.";
    EXPECT_EQ(state_get("output"), done);
    EXPECT_EQ(read("Studio source/.tarq/studio_status.md"), "# Studio submission status\n\n" + done + "\n");
}

TEST_F(Pull, NamesThatAreNoPlainFileOfTheFolderAreSkippedAndListed) {
    // One good file and one good image stand among the bad entries, so a skip must not end the
    // pull. A file name with a folder, a backslash or a colon is odd, and an asset needs a visible
    // name in assets/: "logo.png" is refused for the missing folder.
    const std::string bundle = "{\"files\":[{" + json_pair("name", ".tarq/space.txt") + "," + json_pair("text", "sp-1")
        + "},{" + json_pair("name", "sub/x.tq") + "," + json_pair("text", "x") + "},{" + json_pair("name", "a\\b.tq")
        + "," + json_pair("text", "x") + "},{" + json_pair("name", "c:d.tq") + "," + json_pair("text", "x") + "},{"
        + json_pair("name", "main.tq") + "," + json_pair("text", "fn main():\n    print(1)\n")
        + "}],\"assets\":[{" + json_pair("name", "assets/.h") + "," + json_pair("b64", kPng) + "},{"
        + json_pair("name", "logo.png") + "," + json_pair("b64", kPng) + "},{" + json_pair("name", "assets/bad.png")
        + "," + json_pair("b64", "not base64!") + "},{" + json_pair("name", "assets/ok.png") + ","
        + json_pair("b64", kPng) + "}]," + json_pair("base", "b2") + "," + json_pair("version", "0.5.0") + "}";
    core().post("/test/studio_source", bundle);
    pull();

    EXPECT_FALSE(fs::exists(m_workspace.at("Studio source/.tarq/space.txt")));
    // A space.txt in .tarq marks a project as shared, so a bundle that could write one would turn
    // the source folder into a Co-Op project.
    EXPECT_FALSE(project_is_shared("Studio source"));
    for (const char* absent : {"Studio source/sub", "Studio source/a\\b.tq", "Studio source/c:d.tq",
                               "Studio source/assets/.h", "Studio source/logo.png", "Studio source/assets/bad.png",
                               ".tarq-refused"})
        EXPECT_FALSE(fs::exists(m_workspace.at(absent))) << absent;
    EXPECT_EQ(read("Studio source/main.tq"), "fn main():\n    print(1)\n");
    EXPECT_TRUE(fs::exists(m_workspace.at("Studio source/assets/ok.png")));
    // Files are listed before assets, each group in the bundle's order. Bad base64 has its own
    // wording, since the name itself was fine.
    EXPECT_TRUE(state_get("output").ends_with("then Submit to Studio.\n"
                                              "  - skipped an odd name: .tarq/space.txt\n"
                                              "  - skipped an odd name: sub/x.tq\n"
                                              "  - skipped an odd name: a\\b.tq\n"
                                              "  - skipped an odd name: c:d.tq\n"
                                              "  - skipped an odd name: assets/.h\n"
                                              "  - skipped an odd name: logo.png\n"
                                              "  - skipped (damaged data): assets/bad.png"))
        << state_get("output");
    // Skipped entries don't hold back the record: it takes the bundle's base and version.
    EXPECT_EQ(read("Studio source/.tarq/studio_source.txt"), "base=b2\nversion=0.5.0\n");
}

TEST_F(Pull, AnAnswerOfTheWrongShapeWritesNothing) {
    // Each bundle breaks one rule: a text that is a number, no version, files as an object, an
    // asset without b64. In the last one main.tq is good, so its absence shows that the assets are
    // checked before the first file is written.
    const std::string bad[] = {
        "{\"files\":[{\"name\":\"main.tq\",\"text\":5}],\"assets\":[],\"base\":\"b\",\"version\":\"1\"}",
        "{\"files\":[{\"name\":\"main.tq\",\"text\":\"x\"}],\"assets\":[],\"base\":\"b\"}",
        "{\"files\":{},\"assets\":[],\"base\":\"b\",\"version\":\"1\"}",
        "{\"files\":[{\"name\":\"main.tq\",\"text\":\"x\"}],\"assets\":[{\"name\":\"assets/a.png\"}],\"base\":\"b\","
        "\"version\":\"1\"}",
    };
    for (const std::string& bundle : bad) {
        SCOPED_TRACE(bundle);
        core().post("/test/studio_source", bundle);
        pull();
        EXPECT_FALSE(fs::exists(m_workspace.at("Studio source/main.tq")));
        EXPECT_FALSE(fs::exists(m_workspace.at("Studio source/.tarq/studio_source.txt")));
        EXPECT_FALSE(state_get("output").starts_with("✓")) << state_get("output");
    }
    core().force("/v1/studio/source", 200, "not json");
    pull();
    // None of the five bad answers so far has even created the folder.
    EXPECT_FALSE(fs::exists(m_workspace.at("Studio source")));
    core().force("/v1/studio/source", 503, "{\"error\":\"the source is resting\"}");
    pull();
    // The Core's error text is shown as it came, with no words around it.
    EXPECT_EQ(state_get("output"), "the source is resting");
}

TEST_F(Pull, ASharedOrLinkedFolderIsNotWrittenInto) {
    // This file alone makes the folder a shared project; there is no source in it yet, so a
    // main.tq could only come from the pull.
    m_workspace.write("Studio source/.tarq/space.txt", "sp-1\n");
    state_set("isp:Studio source:t", "");
    pull();
    EXPECT_FALSE(fs::exists(m_workspace.at("Studio source/main.tq")));
    EXPECT_TRUE(state_get("output").starts_with("“Studio source” in your projects is a shared Co-Op project"))
        << state_get("output");

    fs::remove_all(m_workspace.at("Studio source"));
    state_set("isp:Studio source:t", "");
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.str(), m_workspace.at("Studio source"));
    pull();
    // An empty target also rules out the record and the status file, which would have gone through
    // the link as well.
    EXPECT_TRUE(fs::is_empty(elsewhere.str()));
    EXPECT_EQ(state_get("output"),
              "Studio source is a link to another folder, so nothing was written. Make it an ordinary folder.");

    // Removes the link itself, not the folder it points to, which is linked again below.
    fs::remove(m_workspace.at("Studio source"));
    fs::create_directories(m_workspace.at("Studio source"));
    // Here only assets is a link, yet main.tq must not appear either: one linked subfolder refuses
    // the whole pull, not just the images.
    fs::create_directory_symlink(elsewhere.str(), m_workspace.at("Studio source/assets"));
    pull();
    EXPECT_TRUE(fs::is_empty(elsewhere.str()));
    EXPECT_FALSE(fs::exists(m_workspace.at("Studio source/main.tq")));
}

TEST_F(Pull, ATargetThatIsALinkIsLeftAndAFailedWriteIsTheStatus) {
    TempDir elsewhere;
    const std::string outside = elsewhere.str() + "/target.tq";
    tarq::file_write(outside, "outside");
    fs::create_directories(m_workspace.at("Studio source"));
    // ai.tq is one of the pulled files, so a write through this link would replace text outside
    // the workspace. Unlike a linked folder, a linked file costs only itself: the pull goes on and
    // lists it.
    fs::create_symlink(outside, m_workspace.at("Studio source/ai.tq"));
    pull();
    EXPECT_EQ(tarq::file_read_text(outside), "outside");
    EXPECT_NE(state_get("output").find("\n  - skipped a link: ai.tq"), std::string::npos) << state_get("output");

    // A folder where main.tq belongs can't be replaced by a file.
    fs::remove(m_workspace.at("Studio source/main.tq"));
    // The inner folder keeps main.tq from being empty, so removing it as an empty folder wouldn't
    // clear the way either.
    fs::create_directories(m_workspace.at("Studio source/main.tq/inside"));
    pull();
    EXPECT_TRUE(state_get("output").starts_with("Couldn't write Studio's source: ")) << state_get("output");
    EXPECT_NE(state_get("output").find("main.tq"), std::string::npos);
}

TEST(StudioSourceInfoSet, KeepsTheThreeKeysInOrderWithValues) {
    TempWorkspace workspace;
    // The record is rebuilt in the order base, version, submission, whatever order it had. An
    // empty value drops its line, and the unknown key "other" adds none but the lines are still
    // put in order. A line with a second "=" counts as having no value: "base=a=b" is gone once
    // submission is set. With no values at all the file ends up empty.
    struct Case {
        const char* before;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"base=b1\nversion=0.4.38\nsubmission=s-1\n", "submission", "", "base=b1\nversion=0.4.38\n"},
        {"version=0.4.38\n", "base", "b2", "base=b2\nversion=0.4.38\n"},
        {"submission=s\nbase=b\n", "other", "x", "base=b\nsubmission=s\n"},
        {"base=a=b\nversion=1\n", "submission", "s", "version=1\nsubmission=s\n"},
        {"", "version", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + c.key);
        workspace.write("Studio source/.tarq/studio_source.txt", c.before);
        studio_source_info_set(c.key, c.value);
        EXPECT_EQ(tarq::file_read_text(workspace.at("Studio source/.tarq/studio_source.txt")), c.after);
    }
}

TEST(StudioSourceInfoSet, AFailedWriteIsTheStatusAndALinkIsNotWrittenThrough) {
    TempWorkspace workspace;
    // Writing x below it turns studio_source.txt into a folder, so the record can't be written in
    // its place.
    workspace.write("Studio source/.tarq/studio_source.txt/x", "a folder where the record belongs");
    state_set("output", "");
    studio_source_info_set("base", "b1");
    EXPECT_TRUE(state_get("output").starts_with("Couldn't record which Studio source “Studio source” holds: "))
        << state_get("output");
    EXPECT_NE(state_get("output").find("studio_source.txt"), std::string::npos);

    fs::remove_all(workspace.at("Studio source/.tarq"));
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.str(), workspace.at("Studio source/.tarq"));
    studio_source_info_set("base", "b1");
    EXPECT_TRUE(fs::is_empty(elsewhere.str()));
    // The state outlives the workspace, so the failure text is emptied for the tests that follow.
    state_set("output", "");
}

} // namespace
