// Making spaces and answering invitations against the local Core: the request bodies and toasts, the
// files of a new shared project and of a shared one, free folder names, incomplete answers, links,
// accept and decline, and a stopped Core.
#include "studio/coop/coop.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/sync/sync.h"

#include "tests/studio/coop/coop_fixture.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

// The toasts expected below begin with this icon and two spaces when an action succeeded; texts
// that pass on a refusal by the Core come without an icon.
const std::string kUsers = tarq::icon("users");
const std::string kWarning = tarq::icon("warning");
const char* const kIncomplete = "Tarq's answer was incomplete — please try again.";

// The exact plan.tqp that space_create writes. The member count is the length of the list in the
// Core's answer, so somebody invited but not yet joined adds nothing: a new space with one
// invitation still says 1. A project shared later gets other wording in its two tasks, which is
// why that test spells out its own page.
std::string new_space_page(const std::string& heading, int members) {
    return "# " + heading + "\n> Your shared page — everyone in this space sees it update live.\n\nmetric: Members | "
           + std::to_string(members)
           + "\nmetric: Tasks done | auto\nprogress: Progress | auto\n\n:: board\n## To do\n- [ ] Decide what to "
             "build\n## Doing\n## Done\n- [x] Made a space\n:: end\n";
}

class Spaces : public CoopTest {
protected:
    // State outlives a single test, so the cached answer of project_is_shared is emptied for each
    // project name whose sharing matters here. Add a name to this list when a new test shares
    // another project.
    void SetUp() override {
        CoopTest::SetUp();
        for (const char* project : {"shop", "cafe", "desk", "flat", "linked", "Game-Jam"})
            state_set("isp:" + std::string(project) + ":t", "");
    }
    static std::string last_toast() {
        auto toasts = tarq::toast_texts();
        return toasts.empty() ? "(none)" : toasts.back();
    }
    // The project's space record, after checking that the Core holds a space of that id and name.
    std::string recorded_space(const std::string& project, const std::string& name) const {
        // The id comes from the file on disk and the name from the Core, so both sides have to
        // agree. A missing space fails the comparison below with the id in its text, and the id is
        // still returned because EXPECT_EQ doesn't end the test.
        const std::string id = read_file(workspace().at(project + "/.tarq/space.txt"));
        std::string found = "(no space " + id + " at the Core)";
        for (const auto& item : tarq::json_texts(core().post("/test/spaces"), "spaces"))
            if (tarq::json_string_or(item, "space", "") == id)
                found = tarq::json_string_or(item, "name", "");
        EXPECT_EQ(found, name);
        return id;
    }
};

TEST_F(Spaces, TheTypedMembersBecomeOneLowerCasedAddressAndTheToastEnding) {
    core().device_record("peer@x.com");
    core().device_record("äbc@x.de");
    struct Case {
        const char* typed;
        const char* members;
        const char* ending;
    } cases[] = {
        {"", "[]", ""},
        {"peer", "[]", ""},
        {"  Peer@X.com ", R"(["peer@x.com"])", " —   Peer is invited and joins after accepting"},
        {"a@x.com, b@y.com", R"(["a@x.com, b@y.com"])", " — a couldn't be invited"},
        {"ÄBC@x.de", R"(["äbc@x.de"])", " — ÄBC is invited and joins after accepting"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        core().clear_log();
        // A new name each round, "Jam 1" to "Jam 5", keeps the folder free and ties the request
        // and the toast to this case.
        const std::string name = "Jam " + std::to_string(++n);
        space_create(name, c.typed);
        // An ASSERT, because the next line indexes the list.
        ASSERT_EQ(sent("/v1/space/create").size(), 1u);
        EXPECT_EQ(sent("/v1/space/create")[0], "{\"name\":\"" + name + "\",\"members\":" + c.members + "}");
        EXPECT_EQ(last_toast(), kUsers + "  Space " + name + " is ready" + c.ending);
    }
}

TEST_F(Spaces, ANewSharedProjectHasItsRecordStarterAndPageAndOpensThePage) {
    core().device_record("bo@example.com");
    space_create(" Game/Jam ", "bo@example.com");
    const std::string folder = "Game-Jam";
    // The Core holds "Game-Jam" as well: the outer blanks and the slash are gone from the name of
    // the space, not just from the folder.
    EXPECT_TRUE(recorded_space(folder, folder).starts_with("sp-"));
    EXPECT_EQ(read_file(workspace().at(folder + "/main.tq")), std::string(starter_program_text()));
    // Bo is only invited at this point, so the creator is the one member counted.
    EXPECT_EQ(read_file(workspace().at(folder + "/plan.tqp")), new_space_page(folder, 1));
    EXPECT_EQ(state_get("open:" + folder), "1");
    EXPECT_EQ(state_get("file"), folder + "/plan.tqp");
    EXPECT_EQ(state_get("proj"), folder);
    EXPECT_EQ(state_get("view"), "editor");
    EXPECT_EQ(last_toast(), kUsers + "  Space Game-Jam is ready — bo is invited and joins after accepting");
    EXPECT_TRUE(project_is_shared(folder));

    // Taken now: the next one of that name gets " (shared)", the toast still names the space; a line
    // break in the name stays out of the page's heading line.
    space_create("Game-Jam", "");
    EXPECT_TRUE(fs::exists(workspace().at("Game-Jam (shared)/plan.tqp")));
    EXPECT_EQ(last_toast(), kUsers + "  Space Game-Jam is ready");
    // One name, three treatments: the request keeps the line break, the folder gets a dash and the
    // heading a blank.
    space_create("Two\nlines", "");
    EXPECT_EQ(read_file(workspace().at("Two-lines/plan.tqp")), new_space_page("Two lines", 1));
    EXPECT_EQ(sent("/v1/space/create").back(), R"({"name":"Two\nlines","members":[]})");

    // An empty safe name sends nothing.
    core().clear_log();
    space_create("   ", "bo@example.com");
    EXPECT_TRUE(sent("/v1/space/create").empty());
}

TEST_F(Spaces, RefusedOrIncompleteAnswersMakeNothing) {
    struct Case {
        const char* name;
        int status;
        const char* reply;
        // A refusal shows the Core's own error text. A 200 without a usable id shows kIncomplete,
        // and an id of nothing but blanks counts as unusable.
        std::string toast;
    } cases[] = {
        {"refused", 500, R"({"error":"Spaces are full."})", "Spaces are full."},
        {"not JSON", 200, "space", kIncomplete},
        {"no space", 200, R"({"members":[]})", kIncomplete},
        {"space not a string", 200, R"({"space":7,"members":[]})", kIncomplete},
        {"empty space", 200, R"({"space":"  ","members":[]})", kIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A forced answer serves one request, so every round has to set its own.
        core().force("/v1/space/create", c.status, c.reply);
        // The same name can be used each round because no folder may come of it; one left behind
        // would fail the next line.
        space_create("Made", "");
        EXPECT_FALSE(fs::exists(workspace().at("Made")));
        EXPECT_EQ(last_toast(), c.toast);
    }
    // Members that are no list count none; pending that is no list invites nobody.
    core().force("/v1/space/create", 200, R"({"space":"sp-x","members":{"a":1},"pending":"bo"})");
    space_create("Odd", "bo@example.com");
    EXPECT_EQ(read_file(workspace().at("Odd/plan.tqp")), new_space_page("Odd", 0));
    // Read straight from the file and not through recorded_space: the answer was forced, so the
    // Core has no space "sp-x" to look up.
    EXPECT_EQ(read_file(workspace().at("Odd/.tarq/space.txt")), "sp-x");
    EXPECT_EQ(last_toast(), kUsers + "  Space Odd is ready — bo couldn't be invited");
}

TEST_F(Spaces, SharingKeepsAnExistingPageWritesTheRecordAndWakesTheSync) {
    workspace().write("shop/main.tq", "fn main():\n");
    workspace().write("cafe/plan.tqp", "# mine\n");
    // A folder in the place of the page counts as an existing page: it stays as it is and the
    // sharing still succeeds.
    fs::create_directories(workspace().at("desk/plan.tqp"));
    // A fresh "not shared" answer in the cache: sharing must drop it.
    for (const char* project : {"shop", "cafe", "desk"})
        ASSERT_FALSE(project_is_shared(project));

    for (const char* project : {"shop", "cafe", "desk"}) {
        SCOPED_TRACE(project);
        // A due time far in the future, so that the "0" expected below can only come from the
        // sharing.
        state_set("sync.next", "1e12");
        space_share_project(project, "");
        EXPECT_TRUE(recorded_space(project, project).starts_with("sp-"));
        EXPECT_EQ(state_get("sync.next"), "0");
        EXPECT_TRUE(project_is_shared(project)) << "at once, not after the cache's 3 s";
        EXPECT_EQ(last_toast(), kUsers + "  " + project + " is shared");
    }
    // Sharing an existing project writes "build next" and "Started Co-Op" where a new space has
    // "build" and "Made a space"; the rest is the same as new_space_page with one member.
    EXPECT_EQ(read_file(workspace().at("shop/plan.tqp")),
              "# shop\n> Your shared page — everyone in this space sees it update live.\n\nmetric: Members | 1\n"
              "metric: Tasks done | auto\nprogress: Progress | auto\n\n:: board\n## To do\n- [ ] Decide what to "
              "build next\n## Doing\n## Done\n- [x] Started Co-Op\n:: end\n");
    EXPECT_EQ(read_file(workspace().at("cafe/plan.tqp")), "# mine\n");
    EXPECT_TRUE(fs::is_directory(workspace().at("desk/plan.tqp")));

    // Already shared, or no project: nothing is sent or shown.
    core().clear_log();
    // Cleared so that an empty list proves the two calls below showed nothing.
    tarq::toasts_clear();
    space_share_project("shop", "bo@example.com");
    space_share_project("", "bo@example.com");
    EXPECT_TRUE(sent("/v1/space/create").empty());
    EXPECT_TRUE(tarq::toast_texts().empty());
}

TEST_F(Spaces, NothingIsWrittenThroughALinkAndAFailedWriteIsAToast) {
    // The project folder is real and only its ".tarq" leads elsewhere, so the check has to look at
    // the folder inside the project too. Refusing before the request matters: otherwise the Core
    // would hold a space that no project has a record of.
    fs::create_directories(workspace().at("elsewhere"));
    workspace().write("linked/main.tq", "");
    fs::create_directory_symlink(workspace().at("elsewhere"), workspace().at("linked/.tarq"));
    space_share_project("linked", "");
    EXPECT_TRUE(sent("/v1/space/create").empty()) << "refused before a space is made";
    EXPECT_EQ(last_toast(), kWarning + "  \"linked\" passes through a link; Studio writes nothing through it");
    EXPECT_TRUE(fs::is_empty(workspace().at("elsewhere")));

    // A ".tarq" that is a file: the record can't be written; the message shows, Studio goes on.
    workspace().write("flat/.tarq", "not a folder");
    space_share_project("flat", "");
    EXPECT_TRUE(last_toast().starts_with(kWarning + "  make_dir ")) << last_toast();
    // A share whose record couldn't be written doesn't wake the sync; success would have put "0"
    // here.
    EXPECT_EQ(state_get("sync.next"), "");

    // A dangling link holds its name: the new project goes beside it.
    fs::create_symlink(workspace().at("gone"), workspace().at("Jam"));
    space_create("Jam", "");
    EXPECT_TRUE(fs::is_regular_file(workspace().at("Jam (shared)/.tarq/space.txt")));
    EXPECT_FALSE(fs::exists(workspace().at("gone")));
}

TEST_F(Spaces, FolderNamesAreFreeSafeAndBounded) {
    // A free name is returned unchanged. A taken one gets " (shared)" and after that a number
    // starting at 2.
    EXPECT_EQ(space_folder_name("shop"), "shop");
    workspace().write("shop/main.tq", "");
    EXPECT_EQ(space_folder_name("shop"), "shop (shared)");
    workspace().write("shop (shared)/main.tq", "");
    EXPECT_EQ(space_folder_name("shop"), "shop (shared 2)");
    workspace().write("shop (shared 2)", "a file counts");
    EXPECT_EQ(space_folder_name("shop"), "shop (shared 3)");

    // The first three names get the suffix although this test makes no such folders, and letter
    // case doesn't matter for them. A name starting with a dot, or with nothing left, becomes
    // "Shared project". In "../.." each pair of dots and the slash turn into one dash, giving
    // three. Leading "~" and blanks are stripped before the dot is looked at, so "~ ~.x" shrinks
    // to ".x" and falls back too.
    struct Case {
        const char* name;
        const char* folder;
    } cases[] = {
        {" studio source ", "studio source (shared)"},
        {"Developer Outbox", "Developer Outbox (shared)"},
        {"developer downloads", "developer downloads (shared)"},
        {".hidden", "Shared project"},
        {"", "Shared project"},
        {"../..", "---"},
        {"Team: A", "Team- A"},
        {"~x", "x"},
        {"~ ~.x", "Shared project"},
        {"a\tb", "a-b"},
        {"a\nb\x7f", "a-b-"},
        {"/etc", "-etc"},
    };
    // "Shared project" is expected three times without a suffix, since space_folder_name only
    // looks for a name and makes no folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(space_folder_name(c.name), c.folder);
    }

    // A name path_resolve would refuse lands nowhere near ".tarq-refused", and the search ends.
    fs::create_directories(workspace().at(".tarq-refused"));
    workspace().write("x/main.tq", "");
    workspace().write("x (shared)/main.tq", "");
    // With "x" and "x (shared)" above, this takes every candidate up to "x (shared 1000)", where
    // the search gives up and returns an empty name.
    for (int k = 2; k <= 1000; ++k)
        fs::create_directories(workspace().at("x (shared " + std::to_string(k) + ")"));
    tarq::toasts_clear();
    EXPECT_EQ(space_folder_name("~x"), "");
    // The toast names the space as typed, "~x", not the "x" the search was made for.
    EXPECT_EQ(last_toast(), "Couldn't find a free folder name for ~x");
    core().clear_log();
    space_create("~x", "");
    EXPECT_TRUE(sent("/v1/space/create").empty()) << "no space is made that could get no folder";
    EXPECT_TRUE(fs::is_empty(workspace().at(".tarq-refused")));
}

TEST_F(Spaces, InviteSendsTheRecordedSpaceAndTheAddressTrimmedAndLowerCased) {
    core().device_record("bo@example.com");
    space_create("shop", "");
    const std::string id = recorded_space("shop", "shop");
    // space_invite takes the space from the record of the project in "proj", so this key decides
    // which space the invitation is for.
    state_set("proj", "shop");
    core().clear_log();
    space_invite("  Bo@Example.COM ");
    EXPECT_EQ(sent("/v1/space/invite"),
              std::vector<std::string>{"{\"space\":\"" + id + "\",\"email\":\"bo@example.com\"}"});
    // Two of the four blanks belong to the toast and two were typed before the address; only the
    // request is trimmed.
    EXPECT_EQ(last_toast(), kUsers + "    Bo is invited to shop — they join when they accept");

    space_invite("nobody@example.com");
    EXPECT_EQ(last_toast(), "No Tarq account uses that address.");

    // A project without a record still sends its invitation, with an empty space id, and leaves
    // the refusal to the Core.
    workspace().write("plain/main.tq", "");
    state_set("proj", "plain");
    space_invite("bo@example.com");
    EXPECT_EQ(sent("/v1/space/invite").back(), R"({"space":"","email":"bo@example.com"})");
    // The Core refuses a non-member with 403, which Studio reads as any refusal of its key.
    EXPECT_EQ(last_toast(),
              "Tarq didn't accept this device's key. Try again; if it keeps happening, sign out and back in.");
}

TEST_F(Spaces, JoiningRemovesEveryLineOfThatSpaceAndAFailureKeepsTheList) {
    // Bo owns a space and invites Ada.
    tarq::keychain_set("device", core().device_record("bo@example.com"));
    state_set("core.token", "");
    // Ada needs an account before Bo can invite her.
    core().device_record("ada@example.com");
    space_create("hello", "ada@example.com");
    const std::string id = recorded_space("hello", "hello");

    // Back to Ada, who has to be the one accepting: the members checked at the end list her after
    // Bo.
    sign_in_again();
    // Each line starts with a space id followed by a tab. The joined id stands on two lines, with
    // a blank line between other entries; after joining, both its lines and the blank one are gone
    // while sp-a and sp-b keep their order.
    const std::string list = "sp-a\tA\to\to\n" + id + "\thello\tbo@example.com\tbo@example.com\n\nsp-b\tB\to\to\n" + id
                             + "\thello again\tbo@example.com\tbo@example.com\n";
    state_set("spl.inv", list);
    state_set("spl.next", "1e12");
    // An id that isn't in the list changes neither the list nor its due time. The far-off "1e12"
    // makes the later reset to "0" visible.
    space_invitation_answer("sp-none", true);
    EXPECT_EQ(last_toast(), "There is no open invitation to that space.");
    EXPECT_EQ(state_get("spl.inv"), list);
    EXPECT_EQ(state_get("spl.next"), "1e12");

    space_invitation_answer(id, true);
    EXPECT_EQ(last_toast(), kUsers + "  Joined — the shared project appears in your projects in a moment");
    EXPECT_EQ(state_get("spl.inv"), "sp-a\tA\to\to\nsp-b\tB\to\to\n");
    EXPECT_EQ(state_get("spl.next"), "0");
    EXPECT_EQ(sent("/v1/space/accept").back(), "{\"space\":\"" + id + "\"}");
    const std::string record = core().post("/test/spaces");
    EXPECT_NE(record.find(R"("members":["bo@example.com","ada@example.com"])"), std::string::npos) << record;
}

TEST_F(Spaces, DeclineSendsTheIdAndTakesItsLines) {
    state_set("spl.inv", "sp-a\tA\to\to\nsp-b\tB\to\to\n");
    // The status alone decides a decline: with 200 the line goes, even if the body can't be read.
    core().force("/v1/space/decline", 200, "not even JSON");
    space_invitation_answer("sp-a", false);
    EXPECT_EQ(sent("/v1/space/decline"), std::vector<std::string>{R"({"space":"sp-a"})"});
    EXPECT_EQ(last_toast(), kUsers + "  Invitation declined");
    EXPECT_EQ(state_get("spl.inv"), "sp-b\tB\to\to\n");
}

TEST(SpacesWithoutCore, EveryActionTellsTheCoreCannotBeReachedAndChangesNothing) {
    // The actions run only where this returns true, in the child process started for the tests the
    // filter names; elsewhere the test ends here.
    if (!in_child_without_core("TARQ_SPACES_CHILD", "SpacesWithoutCore.*"))
        return;
    TempWorkspace workspace;
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    tarq::keychain_set("device", R"({"id":"dev-1","secret":"00","email":"ada@example.org"})");
    workspace.write("shop/main.tq", "");
    state_set("proj", "shop");
    state_set("spl.inv", "sp-a\tA\to\to\n");
    // Ends at the opening bracket because the cause that follows it can vary.
    const std::string offline = "Can't reach Tarq right now — check the internet connection. (";
    // Clearing the toasts at the end makes the next check see only its own action. The ASSERT
    // leaves just this lambda, so the remaining actions are still tried.
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        auto toasts = tarq::toast_texts();
        ASSERT_FALSE(toasts.empty());
        EXPECT_TRUE(toasts.back().starts_with(offline)) << toasts.back();
        tarq::toasts_clear();
    };
    space_create("Jam", "bo@example.com");
    check("create");
    space_share_project("shop", "");
    check("share");
    space_invite("bo@example.com");
    check("invite");
    space_invitation_answer("sp-a", true);
    check("join");
    space_invitation_answer("sp-a", false);
    check("decline");
    // A failed request leaves no half-made project, no record in the existing one, and the
    // invitation still open.
    EXPECT_FALSE(fs::exists(workspace.at("Jam")));
    EXPECT_FALSE(fs::exists(workspace.at("shop/.tarq")));
    EXPECT_EQ(state_get("spl.inv"), "sp-a\tA\to\to\n");
}

} // namespace
