// The Co-Op page in headless frames from preset keys: invitations with Join and Decline, the three
// forms and their buttons, the status, waiting and presence texts, and the progress page.
#include "studio/coop/coop.h"
#include "studio/coop/coop_page.h"

#include "studio/shell/shell.h"

#include "tests/studio/coop/coop_fixture.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"
#include "tests/support/window/headless.h"
#include "tests/support/workspace.h"

#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/registry.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// Presets state keys and files, draws the Co-Op page in headless frames, and checks which labels
// appear and what a tap on them changes. Invitations are followed through to the request the Core
// receives and to the list left in the state; the forms are followed to the dialog or the file
// they open. The texts for inviter, sync status, waiting changes and presence are checked by
// calling their functions directly, without a frame. A changed key reaches the labels with the
// next frame, so a test draws again before it looks.
class CoopPage : public CoopTest {
protected:
    void SetUp() override {
        CoopTest::SetUp();
        // These per-project keys are not in the fixture's own list, so they are emptied here for
        // the two projects the tests use.
        for (const char* key : {"isp:shop:t", "isp:solo:t"})
            state_set(key, "");
        m_window = std::make_unique<HeadlessWindow>();
    }

    // Draws twice, so anything the first frame changes in the state is already on the page in the
    // second.
    void show() {
        run_ui_frame_registered(*m_window, coop_panel_draw);
        run_ui_frame_registered(*m_window, coop_panel_draw);
    }
    static bool shown(std::string_view label) { return tarq::label_find(label, 1, "").has_value(); }
    // Draws before tapping, so a key set just before the call counts. False means that the tap
    // failed, which is why callers assert on it.
    bool tap(std::string_view label) {
        show();
        return tap_label(*m_window, coop_panel_draw, label);
    }
    // The project "shop" with its space record.
    void shared_shop() const {
        workspace().write("shop/.tarq/space.txt", "sp-shop");
        state_set("proj", "shop");
    }

private:
    // Declared before the window, so it is built earlier and destroyed after it.
    ScriptedRegistries m_scripted;
    std::unique_ptr<HeadlessWindow> m_window;
};

TEST_F(CoopPage, InvitationsOfFourFieldsGetJoinAndDecline) {
    // A record is one line of four fields parted by tabs: space, name, owner, inviter. sp-1 and
    // sp-2 fit; the blank line, sp-3 with three fields and sp-4 with five get no buttons.
    state_set("spl.inv", "sp-1\tShop\tbo@x.com\tbo@x.com\nsp-2\tCafe\tcy@x.com\tdee@x.com\n\n"
                         "sp-3\tThree\tfields\nsp-4\tFive\ta\tb\tc\n");
    show();
    for (const char* label : {"Join Shop", "Decline Shop", "Join Cafe", "Decline Cafe", "New shared project"})
        EXPECT_TRUE(shown(label)) << label;
    for (const char* label : {"Join Three", "Decline Three", "Join Five", "Decline Five"})
        EXPECT_FALSE(shown(label)) << label;

    // The Core never issued sp-2, so its answer to the Join has to be forced.
    core().force("/v1/space/accept", 200);
    ASSERT_TRUE(tap("Join Cafe"));
    const auto requests = core().received();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/v1/space/accept");
    EXPECT_EQ(requests.back().body, R"({"space":"sp-2"})");
    // The accepted line is gone and so is the blank one, while the lines with a wrong field count
    // are kept as they were.
    EXPECT_EQ(state_get("spl.inv"), "sp-1\tShop\tbo@x.com\tbo@x.com\nsp-3\tThree\tfields\nsp-4\tFive\ta\tb\tc\n");
    show();
    EXPECT_FALSE(shown("Join Cafe"));

    // The toast's text comes from the error field of the answer's body.
    core().force("/v1/space/decline", 404, R"({"error":"gone"})");
    ASSERT_TRUE(tap("Decline Shop"));
    EXPECT_EQ(tarq::toast_texts().back(), "gone");
    EXPECT_TRUE(state_get("spl.inv").starts_with("sp-1\t")) << "a failed answer keeps the invitation";
}

TEST_F(CoopPage, TheInviterLineNamesTheOwnerOnlyWhenSomeoneElseInvited) {
    EXPECT_EQ(coop_invitation_from_text("bo@x.com", "bo@x.com"), "from bo@x.com");
    EXPECT_EQ(coop_invitation_from_text("cy@x.com", "dee@x.com"), "from dee@x.com  ·  owner cy@x.com");
    EXPECT_EQ(coop_invitation_from_text("Bo@x.com", "bo@x.com"), "from bo@x.com  ·  owner Bo@x.com");
}

TEST_F(CoopPage, EachFormOffersItsOwnButtons) {
    struct Case {
        const char* name;
        const char* proj;
        std::vector<const char*> shown, not_shown;
    } cases[] = {
        {"no project", "", {"New shared project"}, {"Invite someone", "Add a progress page"}},
        {"only mine", "solo", {"Share solo", "New shared project instead"}, {"Invite someone"}},
        {"shared", "shop", {"Invite someone", "Add a progress page"}, {"Share shop", "New shared project"}},
    };
    // What makes a project shared here is the space record: solo has a source file but no
    // space.txt, and shop has just the record.
    workspace().write("solo/main.tq", "");
    workspace().write("shop/.tarq/space.txt", "sp-shop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_set("proj", c.proj);
        show();
        for (const char* label : c.shown)
            EXPECT_TRUE(shown(label)) << label;
        for (const char* label : c.not_shown)
            EXPECT_FALSE(shown(label)) << label;
    }

    struct Tap {
        const char* proj;
        const char* label;
        const char* dialog;
    } taps[] = {
        {"", "New shared project", "space"},
        {"solo", "Share solo", "share"},
        {"solo", "New shared project instead", "space"},
        {"shop", "Invite someone", "invite"},
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(t.label);
        state_set("proj", t.proj);
        // Both dialog keys are reset for each tap. Two rows expect "space", so a leftover value
        // could pass for a new one, and the preset "left over" shows that opening a dialog empties
        // its text.
        state_set("dialog", "");
        state_set("dialog.text", "left over");
        ASSERT_TRUE(tap(t.label));
        EXPECT_EQ(state_get("dialog"), t.dialog);
        EXPECT_EQ(state_get("dialog.text"), "");
    }
}

TEST_F(CoopPage, AddingTheProgressPageWritesItAndOpensIt) {
    shared_shop();
    ASSERT_TRUE(tap("Add a progress page"));
    EXPECT_EQ(read_file(workspace().at("shop/plan.tqp")),
              "# shop\n> This is your page. Tick tasks, edit the text (Edit), or ask the AI to redesign it.\n\n"
              "metric: Tasks done | auto\nprogress: Progress | auto\n\n:: board\n## To do\n- [ ] First idea\n"
              "## Doing\n- [ ] Something in progress\n## Done\n- [x] Made this page\n:: end\n\n## Notes\n"
              "Write anything here.\n");
    EXPECT_EQ(state_get("file"), "shop/plan.tqp");
    EXPECT_EQ(state_get("view"), "editor");
    // The first tap already set the view to the editor, so it is moved away to show that the
    // second tap sets it again.
    state_set("view", "coop");
    show();
    EXPECT_FALSE(shown("Add a progress page"));
    ASSERT_TRUE(tap("Open the progress page"));
    EXPECT_EQ(state_get("view"), "editor");
}

TEST_F(CoopPage, AFolderNamedPlanIsOfferedToOpenAndRefusedByTheEditor) {
    shared_shop();
    // Something named plan.tqp is enough for the page to offer opening it, even a folder. The open
    // then fails and "file" stays empty, as the fixture left it.
    fs::create_directories(workspace().at("shop/plan.tqp"));
    show();
    EXPECT_FALSE(shown("Add a progress page"));
    ASSERT_TRUE(tap("Open the progress page"));
    EXPECT_EQ(state_get("file"), "");
    EXPECT_FALSE(tarq::toast_texts().empty()) << "open_file says why";
}

TEST_F(CoopPage, StatusWaitingAndPresenceTexts) {
    // The state is matched exactly: "Live" with a capital reads as connecting, like an empty or
    // other value.
    struct Status {
        const char* state;
        const char* text;
    } statuses[] = {
        {"live", "live — saves sync in about 2 seconds"},
        {"offline", "offline — changes sync when the connection is back"},
        {"Live", "connecting…"},
        {"connecting", "connecting…"},
        {"", "connecting…"},
    };
    for (const auto& s : statuses)
        EXPECT_EQ(coop_sync_status_text(s.state), s.text) << s.state;

    const std::string clock = tarq::icon("clock") + "  ";
    const std::string both = " from teammates arrive when you and a teammate who has them are online at the same time";
    // The online argument counts as set for "1" alone: "2" with "1" gives the text about being
    // online at the same time, and "2" with "true" gives "on the way now". Zero, negative, empty
    // and unreadable counts give no text, and a count of 1 takes the singular.
    struct Waiting {
        const char* waiting;
        const char* online;
        std::string text;
    } waitings[] = {
        {"1", "1", clock + "1 change" + both},
        {"2", "1", clock + "2 changes" + both},
        {"2", "true", clock + "2 changes from teammates on the way now"},
        {"1", "", clock + "1 change from teammates on the way now"},
        {"0", "1", ""},
        {"-2", "1", ""},
        {"", "1", ""},
        {"two", "1", ""},
    };
    for (const auto& w : waitings)
        EXPECT_EQ(coop_waiting_text(w.waiting, w.online), w.text) << w.waiting << " " << w.online;

    // One person per line, the address and then a tab and the open file. cy has no tab and dee has
    // nothing after it; both read as plain "online".
    const char* here = "bo@x.com\tmain.tq\ncy@x.com\ndee@x.com\t\nada@x.com\tother.tq\n";
    struct Person {
        const char* email;
        const char* me;
        const char* text;
    } people[] = {
        {"bo@x.com", "ada@x.com", "online  ·  in main.tq"},
        {"cy@x.com", "ada@x.com", "online"},
        {"dee@x.com", "ada@x.com", "online"},
        {"eve@x.com", "ada@x.com", "away"},
        {"ada@x.com", "ada@x.com", "online"},
        {"ada@x.com", "", "online  ·  in other.tq"},
        {"Bo@x.com", "ada@x.com", "away"},
    };
    for (const auto& p : people)
        EXPECT_EQ(coop_presence_text(p.email, p.me, here), p.text) << p.email << " " << p.me;
    EXPECT_EQ(coop_presence_text("ada@x.com", "ada@x.com", ""), "online") << "the user, whatever the list says";
}

} // namespace
