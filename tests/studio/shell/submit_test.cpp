// Submit to Studio against the local Core: what the body carries, in which order, and the three
// refusals that send nothing.
#include "studio/shell/dialog.h"

#include "studio/projects/projects.h"

#include "tests/support/local_core.h"
#include "tests/support/workspace.h"

#include "runtime/jobs.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Calls studio_submit on a folder built for each test and compares the JSON body that the local
// Core logged, byte for byte, so member order and escaping count too. A submission first saves
// open edits, then reads the folder and sends it as the job "se-submit"; a refusal stops before
// the job and leaves se.phase empty. submitted() waits for that job before it reads the log, so
// the tests check results through it. State keys, toasts and the Core are shared by the process
// and are cleaned around each test.
class StudioSubmit : public ::testing::Test {
protected:
    // The workspace member is built before SetUp runs, so the keychain is reset with the new HOME
    // in place. The device record must follow the reset.
    void SetUp() override {
        core();
        tarq::keychain_reset_for_tests();
        tarq::keychain_set("device", core().device_record("dev@example.com"));
        for (const char* key : kKeys)
            state_set(key, "");
        tarq::toasts_clear();
        core().clear_log();
    }
    // The job is waited for first, so that it can't write to keys already emptied. The tabs are
    // listed before the second loop empties "tabs", since their "loaded:" keys are named after
    // them.
    void TearDown() override {
        wait_for_job();
        for (const std::string& tab : tabs_list())
            state_set("loaded:" + tab, "");
        for (const char* key : kKeys)
            state_set(key, "");
    }
    static LocalCore& core() { return process_local_core(); }
    static void wait_for_job() { tarq::testing::wait_for_job("se-submit"); }
    // The bodies of the submissions the Core received.
    static std::vector<std::string> submitted() {
        wait_for_job();
        std::vector<std::string> bodies;
        for (const LoggedRequest& request : core().received())
            if (request.path == "/v1/studio/submit") {
                // Checked here for every submission, so a test that compares bodies also knows
                // that the Core accepted them.
                EXPECT_EQ(request.status, 200) << request.body;
                bodies.push_back(request.body);
            }
        return bodies;
    }
    static constexpr const char* kKeys[] = {"se.phase", "output", "tabs", "file", "proj", "selected", "view",
                                            "isp:Studio source", "isp:Studio source:t", "core.token",
                                            "core.token_exp"};
    TempWorkspace workspace;
};

TEST_F(StudioSubmit, SendsTheTopLevelSourcesAndPlainPicturesInMemberOrder) {
    const std::string source = workspace.at("Studio source");
    write_file(source + "/main.tq", "fn main():\n    print(\"hi\")\n");
    write_file(source + "/ai.tq", "# \"assistant\"\n");
    write_file(source + "/notes.md", "left out: not .tq\n");
    write_file(source + "/.draft.tq", "left out: hidden\n");
    write_file(source + "/.tq", "left out: too short\n");
    write_file(source + "/lib/deep.tq", "left out: in a subfolder\n");
    fs::create_directories(source + "/folder.tq");
    // Links are left out even when they point to a file that is sent itself, as here and for the
    // picture below.
    fs::create_symlink(source + "/ai.tq", source + "/link.tq");
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // The six bytes 89 50 4E 47 00 01 are "iVBORwAB" in base64, as expected in the body.
    write_file(source + "/assets/logo.png", std::string("\x89PNG\0\1", 6));
    write_file(source + "/assets/.thumb.png", "hidden\n");
    write_file(source + "/assets/icons/small.png", "in a subfolder\n");
    fs::create_symlink(source + "/assets/logo.png", source + "/assets/linked.png");
    write_file(source + "/.tarq/studio_source.txt", "version=0.4.38\nbase=b-77\n");

    studio_submit("  Faster tabs \n");
    // The phase and the message are set when the call returns, before the answer is waited for.
    EXPECT_EQ(state_get("se.phase"), "submitting");
    EXPECT_EQ(state_get("output"), "Sending your Studio to the Tarq Core…");
    const auto bodies = submitted();
    ASSERT_EQ(bodies.size(), 1u);
    // The files come sorted by name, though main.tq was written first. The base comes from
    // studio_source.txt, whose version line is not sent, and the description has lost its outer
    // spaces and line break.
    EXPECT_EQ(bodies[0], R"({"files":{"ai.tq":"# \"assistant\"\n","main.tq":"fn main():\n    print(\"hi\")\n"},)"
                         R"("assets":{"assets/logo.png":"iVBORwAB"},"base":"b-77","description":"Faster tabs"})");
}

TEST_F(StudioSubmit, OpenEditsAreSavedFirst) {
    write_file(workspace.at("Studio source/main.tq"), "old\n");
    open_file("Studio source/main.tq");
    // Set after open_file, so that the buffer differs from the text on disk, as an unsaved edit
    // does.
    state_set(buf_key("Studio source/main.tq"), "new\n");
    studio_submit("Edited");
    // Read without waiting for the job: the save is done by the time studio_submit returns.
    EXPECT_EQ(read_file(workspace.at("Studio source/main.tq")), "new\n");
    const auto bodies = submitted();
    ASSERT_EQ(bodies.size(), 1u);
    // Without pictures or a source record, the members are still there, as an empty object and an
    // empty string.
    EXPECT_EQ(bodies[0], R"({"files":{"main.tq":"new\n"},"assets":{},"base":"","description":"Edited"})");
}

// A link isn't a refusal: the submission goes out, but nothing behind the link is read. In the
// first part that includes the record, so the base is empty although the real folder has b-1.
TEST_F(StudioSubmit, ALinkAlongTheFolderSendsEmptyObjects) {
    // The folder itself is a link, and, in a second folder, only its pictures are.
    TempDir elsewhere;
    write_file(elsewhere.str() + "/real/main.tq", "fn main():\n");
    write_file(elsewhere.str() + "/real/assets/logo.png", "png");
    write_file(elsewhere.str() + "/real/.tarq/studio_source.txt", "base=b-1\n");
    fs::create_directory_symlink(elsewhere.str() + "/real", workspace.at("Studio source"));
    studio_submit("Through a link");
    auto bodies = submitted();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], R"({"files":{},"assets":{},"base":"","description":"Through a link"})");

    // Removes the link alone; the real folder stays, and its pictures are linked again below.
    fs::remove(workspace.at("Studio source"));
    write_file(workspace.at("Studio source/main.tq"), "fn main():\n");
    fs::create_directory_symlink(elsewhere.str() + "/real/assets", workspace.at("Studio source/assets"));
    core().clear_log();
    studio_submit("Pictures through a link");
    bodies = submitted();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0],
              R"({"files":{"main.tq":"fn main():\n"},"assets":{},"base":"","description":"Pictures through a link"})");
}

// Every case has an unsaved edit in ai.tq, and the file must still hold "old" afterwards, which
// shows that the refusal comes before the save. A blank description is answered with a toast, the
// other two with text in "output".
TEST_F(StudioSubmit, TheThreeRefusalsSaveAndSendNothing) {
    const std::string refusal = "\u201cStudio source\u201d in your projects is a shared Co-Op project, so Studio "
                                "won't use it as a developer folder. Rename or move that folder, then try again.";
    struct Case {
        const char* what;
        const char* description;
        bool main_tq;
        bool shared;
        const char* output;
        const char* toast;
    } cases[] = {
        {"a blank description", " \t ", true, false, "", "Add a short description of what you changed."},
        {"no main.tq", "Fix", false, false,
         "There's no Studio source yet — Developer ▸ Get Studio's source first.", ""},
        {"a shared developer folder", "Fix", true, true, refusal.c_str(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds the folder anew, so that a main.tq or space.txt from the case before
        // can't change the outcome.
        fs::remove_all(workspace.at("Studio source"));
        write_file(workspace.at("Studio source/ai.tq"), "old\n");
        if (c.main_tq)
            write_file(workspace.at("Studio source/main.tq"), "fn main():\n");
        if (c.shared)
            write_file(workspace.at("Studio source/.tarq/space.txt"), "sp-9\n");
        state_set("isp:Studio source:t", "");
        state_set("output", "");
        state_set("loaded:Studio source/ai.tq", "");
        open_file("Studio source/ai.tq");
        state_set(buf_key("Studio source/ai.tq"), "unsaved\n");
        tarq::toasts_clear();
        core().clear_log();

        studio_submit(c.description);
        EXPECT_EQ(state_get("output"), c.output);
        // An empty text in the table means that no toast may appear at all.
        EXPECT_EQ(tarq::toast_texts(), *c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
        EXPECT_EQ(state_get("se.phase"), "");
        EXPECT_EQ(read_file(workspace.at("Studio source/ai.tq")), "old\n");
        EXPECT_TRUE(submitted().empty());
        (void)close_tab("Studio source/ai.tq");
    }
}

// The save fails because a folder now has the file's name. The submission must then stop, or the
// Core would get a source without the user's latest edit.
TEST_F(StudioSubmit, AnEditThatCannotBeSavedStopsTheSubmission) {
    write_file(workspace.at("Studio source/main.tq"), "fn main():\n");
    write_file(workspace.at("Studio source/ai.tq"), "old\n");
    open_file("Studio source/ai.tq");
    state_set(buf_key("Studio source/ai.tq"), "new\n");
    // Something that is no file stands where the save would write.
    fs::remove(workspace.at("Studio source/ai.tq"));
    fs::create_directory(workspace.at("Studio source/ai.tq"));
    studio_submit("Edited");
    EXPECT_EQ(state_get("se.phase"), "");
    EXPECT_TRUE(submitted().empty());
    const auto toasts = tarq::toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].find("can't write file "), std::string::npos) << toasts[0];
    fs::remove(workspace.at("Studio source/ai.tq"));
    // TearDown doesn't empty the buffer and "saved:" keys, so the test does it itself.
    state_set(buf_key("Studio source/ai.tq"), "");
    state_set("saved:Studio source/ai.tq", "");
}

TEST_F(StudioSubmit, ASourceThatIsNotUtf8IsRefusedInsteadOfSentEmpty) {
    write_file(workspace.at("Studio source/main.tq"), "fn main():\n");
    // The byte E9 followed by a line feed is not valid UTF-8. One such file refuses the whole
    // submission, though main.tq could be sent, and the message names the file.
    write_file(workspace.at("Studio source/ai.tq"), "caf\xe9\n");
    studio_submit("Edited");
    EXPECT_EQ(state_get("output"), "ai.tq isn't UTF-8 text, so Studio can't send it. Save it as UTF-8 and submit again.");
    EXPECT_EQ(state_get("se.phase"), "");
    EXPECT_TRUE(submitted().empty());
}

} // namespace
