// The space list poller against the local Core: when it asks, the invitation list and its notice,
// answers it does not use, a 403, paused projects resumed, and the folders of joined spaces.
#include "studio/coop/coop.h"

#include "studio/account/account.h"
#include "studio/shell/shell.h"

#include "tests/studio/coop/coop_fixture.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/http.h"
#include "runtime/jobs.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace studio;
using namespace tarq::testing;
using tarq::state_get;
using tarq::state_set;
namespace fs = std::filesystem;

namespace {

const std::string kUsers = tarq::icon("users");
const std::string kNotice = kUsers + "  You have an invitation to a shared project — see Co-Op";

class Poller : public CoopTest {
protected:
    void SetUp() override {
        // Each test has an account of its own, so that earlier tests' spaces stay out of its list.
        start("ada" + std::to_string(++s_accounts) + "@example.com");
        studio_now_set(1000);
    }

    // A space owned by `owner` with these addresses invited; its id. Sent as that account, then back.
    std::string space_as(const std::string& owner, const std::string& name, const std::string& invited) const {
        tarq::keychain_set("device", core().device_record(owner));
        state_set("core.token", "");
        const std::string members = invited.empty() ? "[]" : "[" + tarq::json_quote(invited) + "]";
        const std::string reply =
            core_post("/v1/space/create", "{" + tarq::json_pair("name", name) + ",\"members\":" + members + "}");
        EXPECT_EQ(tarq::LastHttpStatus, 200u) << reply;
        sign_in_again();
        return tarq::json_string_or(reply, "space", "");
    }
    // This account accepts the invitation at the Core, as a Join elsewhere would.
    void accept(const std::string& id) const {
        core_post("/v1/space/accept", "{" + tarq::json_pair("space", id) + "}");
        EXPECT_EQ(tarq::LastHttpStatus, 200u);
    }
    // Until the list request's answer is in, 10 s at most.
    static void answer_wait() {
        for (int i = 0; i < 1000 && !tarq::job_done("spl"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One poll whose request is due: the step starts it, the answer comes, the next step takes it.
    static void poll() {
        state_set("spl.next", "");
        space_list_step();
        ASSERT_EQ(state_get("spl.phase"), "asking");
        answer_wait();
        space_list_step();
        ASSERT_EQ(state_get("spl.phase"), "");
    }

private:
    static inline int s_accounts = 0;
};

TEST_F(Poller, AsksWhenDueOnceAtATimeAndAgainThirtySecondsAfterTheAnswer) {
    space_list_step();
    EXPECT_EQ(state_get("spl.phase"), "asking");
    space_list_step();
    answer_wait();
    // The answer is in: it is taken by this frame, which starts nothing new.
    space_list_step();
    EXPECT_EQ(state_get("spl.phase"), "");
    EXPECT_EQ(state_get("spl.next"), "1030");
    EXPECT_EQ(sent("/v1/space/list"), std::vector<std::string>{"{}"});

    studio_now_set(1030);
    space_list_step();
    EXPECT_EQ(state_get("spl.phase"), "") << "due only strictly after";
    studio_now_set(1030.5);
    space_list_step();
    EXPECT_EQ(state_get("spl.phase"), "asking");
    // "0" from a Join, and anything unreadable another writer left, is due at once.
    for (const char* next : {"0", "soon"}) {
        SCOPED_TRACE(next);
        poll();
        state_set("spl.next", next);
        space_list_step();
        EXPECT_EQ(state_get("spl.phase"), "asking");
        answer_wait();
        space_list_step();
    }
}

TEST_F(Poller, TheNoticeShowsOncePerNewList) {
    poll();
    EXPECT_EQ(state_get("spl.inv"), "");
    EXPECT_TRUE(toasts_taken().empty());

    const std::string first = space_as("bo@example.com", "hello", email());
    poll();
    const std::string list = first + "\thello\tbo@example.com\tbo@example.com\n";
    EXPECT_EQ(state_get("spl.inv"), list);
    EXPECT_EQ(state_get("spl.inv.seen"), list);
    EXPECT_EQ(toasts_taken(), std::vector<std::string>{kNotice});
    poll();
    EXPECT_TRUE(toasts_taken().empty()) << "the same list again";

    // A Join that emptied the list while the Core still lists the invitation: seen, no notice.
    core().force("/v1/space/accept", 200);
    space_invitation_answer(first, true);
    EXPECT_EQ(state_get("spl.inv"), "");
    EXPECT_EQ(state_get("spl.next"), "0");
    toasts_taken();
    poll();
    EXPECT_EQ(state_get("spl.inv"), list);
    EXPECT_TRUE(toasts_taken().empty());

    // No answer, or an error: the list stays as it is.
    core().post("/test/force", R"({"path":"/v1/space/list","close":true})");
    poll();
    core().force("/v1/space/list", 500, R"({"invitations":[],"spaces":[]})");
    poll();
    EXPECT_EQ(state_get("spl.inv"), list);

    const std::string second = space_as("cy@example.com", "cafe", email());
    poll();
    EXPECT_EQ(state_get("spl.inv").size(),
              list.size() + second.size() + std::string("\tcafe\tcy@example.com\tcy@example.com\n").size());
    EXPECT_EQ(toasts_taken(), std::vector<std::string>{kNotice});
}

TEST_F(Poller, OnlyAWholeAnswerIsUsedAndItsFieldsKeepTheirLines) {
    state_set("spl.inv", "kept\tK\to\to\n");
    for (const char* reply : {"not json", R"({"invitations":[]})", R"({"spaces":[]})",
                              R"({"invitations":{},"spaces":[]})", R"({"invitations":[],"spaces":"x"})"}) {
        SCOPED_TRACE(reply);
        core().force("/v1/space/list", 200, reply);
        poll();
        EXPECT_EQ(state_get("spl.inv"), "kept\tK\to\to\n");
        EXPECT_EQ(state_get("spl.next"), "1030");
    }
    core().force("/v1/space/list", 200,
                 R"({"invitations":[{"space":7,"name":"n"},{"name":"no id"},)"
                 R"({"space":"sp-1","name":"a/b\\c..d","owner":"o\tw","invited_by":"in\r\nv"},)"
                 R"({"space":"sp-2","name":{"x":1},"owner":"o"}],"spaces":[]})");
    poll();
    EXPECT_EQ(state_get("spl.inv"), "sp-1\ta-b-c-d\to w\tin  v\nsp-2\t{\"x\":1}\to\t\n");
}

TEST_F(Poller, A403DropsTheSessionAndHoldsBothStepsForAMinute) {
    state_set("core.token", "tok-old");
    core().force("/v1/space/list", 403);
    poll();
    EXPECT_EQ(state_get("core.token"), "");
    EXPECT_EQ(state_get("spl.next"), "1060");
    EXPECT_EQ(state_get("sync.next"), "1060");
}

TEST_F(Poller, AListedSpaceWithoutAFolderGetsOneHoldingOnlyItsRecord) {
    const std::string id = space_as("bo@example.com", "hello", email());
    accept(id);
    workspace().write("hello/main.tq", "not shared, so taken");
    poll();
    const fs::path folder = workspace().at("hello (shared)");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{".tarq"});
    EXPECT_EQ(names_in(folder / ".tarq"), std::vector<std::string>{"space.txt"});
    EXPECT_EQ(read_file(folder / ".tarq" / "space.txt"), id);
    EXPECT_EQ(toasts_taken(), std::vector<std::string>{kUsers + "  hello (shared) is in your projects now"});
    EXPECT_EQ(state_get("spl.local.t"), "");
    EXPECT_EQ(shared_projects_local(), "hello (shared)\n");

    // Found by its record from now on: no second folder.
    poll();
    EXPECT_FALSE(fs::exists(workspace().at("hello (shared 2)")));
    EXPECT_TRUE(toasts_taken().empty());
}

TEST_F(Poller, GoneSpacesEmptyIdsAndHiddenOrLinkedFolders) {
    const std::string gone = space_as("bo@example.com", "gone", email());
    accept(gone);
    state_set("sp.gone", "sp-other\n" + gone + "\n");
    const std::string hidden = space_as("bo@example.com", "hidden", email());
    accept(hidden);
    workspace().write(".old/.tarq/space.txt", hidden);
    const std::string linked = space_as("bo@example.com", "linked", email());
    accept(linked);
    const fs::path target = workspace().home().path() / "outside";
    write_file(target / ".tarq" / "space.txt", linked);
    fs::create_directory_symlink(target, workspace().at("linked"));
    poll();
    EXPECT_FALSE(fs::exists(workspace().at("gone")));
    EXPECT_EQ(read_file(workspace().at("hidden/.tarq/space.txt")), hidden) << "a dot folder is not looked at";
    EXPECT_EQ(read_file(workspace().at("linked (shared)/.tarq/space.txt")), linked) << "nor is a linked one";
    EXPECT_EQ(names_in(target / ".tarq"), std::vector<std::string>{"space.txt"}) << "nothing written through the link";

    // An empty id is skipped; a space named like nothing safe gets a safe folder.
    core().force("/v1/space/list", 200,
                 R"({"invitations":[],"spaces":[{"space":"","name":"empty"},)"
                 R"({"space":"sp-odd","name":"~/x:y"}]})");
    toasts_taken();
    poll();
    EXPECT_FALSE(fs::exists(workspace().at("empty")));
    EXPECT_EQ(read_file(workspace().at("-x-y/.tarq/space.txt")), "sp-odd");
}

TEST_F(Poller, AFolderThatCantBeMadeIsAToastAndWaitsForTheNextAnswer) {
    // Longer than a file name may be.
    const std::string name(300, 'j');
    accept(space_as("bo@example.com", name, email()));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        poll();
        auto toasts = toasts_taken();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_TRUE(toasts[0].starts_with(tarq::icon("warning") + "  make_dir ")) << toasts[0];
        EXPECT_EQ(names_in(workspace().root()), std::vector<std::string>{});
    }
}

TEST_F(Poller, APausedProjectResumesOnlyWhenItsSpaceIsListed) {
    const std::string id = space_as("bo@example.com", "shop", email());
    accept(id);
    workspace().write("shop/.tarq/space.txt", id);
    workspace().write("cafe/.tarq/space.txt", "sp-not-listed");
    for (const char* project : {"shop", "cafe"}) {
        const std::string p = project;
        state_set("sp.off:" + p, "1");
        state_set("sp.nm:" + p, "2");
        state_set("sp.wait:" + p, "2000");
        state_set("sp.fail:" + p, "3");
        state_set("sp.pfail:" + p, "4");
    }
    poll();
    EXPECT_EQ(state_get("sp.off:shop"), "");
    EXPECT_EQ(state_get("sp.nm:shop"), "0");
    EXPECT_EQ(state_get("sp.wait:shop"), "");
    EXPECT_EQ(state_get("sp.fail:shop"), "0");
    EXPECT_EQ(state_get("sp.pfail:shop"), "0");
    EXPECT_EQ(state_get("sp.off:cafe"), "1");
    EXPECT_EQ(state_get("sp.nm:cafe"), "2");
    EXPECT_EQ(state_get("sp.wait:cafe"), "2000");
}

TEST_F(Poller, AnAnswerAskedForByTheLastAccountIsNeverRead) {
    core().post("/test/force",
                R"({"path":"/v1/space/list","status":200,"silent_s":1,)"
                R"("body":"{\"invitations\":[{\"space\":\"sp-old\",\"name\":\"old\"}],\"spaces\":[]}"})");
    space_list_step();
    ASSERT_EQ(state_get("spl.phase"), "asking");
    // The forced answer must go to this request, not to the next account's, which may overtake it
    // while this one is still renewing the session.
    for (int i = 0; i < 1000 && sent("/v1/space/list").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(sent("/v1/space/list").size(), 1u);
    sign_out();
    sign_in_again();
    poll();
    EXPECT_EQ(state_get("spl.inv"), "");
}

} // namespace
