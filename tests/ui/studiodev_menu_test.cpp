// The Developer menu under Xvfb for the owner: the alert box, the badge, submit button and menu, the
// normal user's view, "Get Studio's source" over a main.tq, Studio's history, and the downloads and
// outbox round trips through the local Core.
#include "tests/support/studio_session.h"

#include "runtime/files.h"
#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <string>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// Counts exact mismatches, with x1 and y1 outside the box. A box 300 wide and 140 high has 42000
// pixels, so the limit of 500 used below is a little over one percent of it.
int differing(const Ppm& a, const Ppm& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += !(a.at(x, y) == b.at(x, y));
    return n;
}

// One run goes through the whole menu, so everything the steps need, on the Core and on disk, is
// put in place before Studio starts.
TEST(StudiodevMenu, TheOwnersMenuEndToEnd) {
    StudioSession studio;
    const std::string email = "owner@example.com";
    studio.sign_in(email);
    studio.core().set_role(email, "owner");
    studio.core().post("/test/studio_alert", "{" + tarq::json_pair("title", "Studio 0.4.39 is live") + ","
                                                 + tarq::json_pair("text", "Tabs keep their order.") + "}");
    studio.core().post("/test/studio_history",
                       R"({"locked":true,"history":[{"n":7,"version":"0.4.38","live":true,"description":"Tabs keep )"
                       R"(their order","who":"ada@example.com","when":1700000000,"summary":"The editor's tabs."}]})");
    // Two files are offered, and only the first may reach the disk: a name that begins with a dot
    // has to be left out.
    studio.core().post("/test/studio_downloads", "{" + tarq::json_pair("email", email)
                                                     + R"(,"files":[{"name":"guide.txt","b64":"aGVsbG8="},)"
                                                       R"({"name":".env","b64":"eA=="}]})");
    // With a main.tq already there, "Get Studio's source" has to ask before it replaces anything;
    // the script answers with Escape.
    const fs::path source = studio.root() / "Studio source";
    fs::create_directories(source);
    std::ofstream(source / "main.tq") << "fn main():\n    print(1)\n";
    fs::create_directories(studio.root() / "Developer outbox");
    std::ofstream(studio.root() / "Developer outbox" / "notes.txt") << "for the owner";

    // The order matters: the alert is closed before bar.ppm, which serves as the plain picture
    // later, and the developer view is restored before Developer is tapped. Steps that wait for
    // the Core run for 2000 or more, those that only redraw for 300.
    UiRunResult run = studio.run(
        "wait 3; run 2500; shot alert.ppm; tap OK; run 300; shot bar.ppm; "
        "tap View as normal user; run 300; shot normal.ppm; tap Developer view; run 300; "
        "tap Developer; run 300; shot menu.ppm; tap Get Studio's source; run 300; shot pull.ppm; key escape; run 300; "
        "tap Developer; run 300; tap Studio's history; run 2000; shot history.ppm; tap OK; run 300; "
        "tap Developer; run 300; tap Developer downloads; run 2000; shot downloads.ppm; "
        "tap Developer; run 300; tap Send Developer outbox; run 3000; shot outbox.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Reports each script complaint as a failure of its own and carries on, so the checks of the
    // files below still run.
    for (const std::string& line : run.script_lines())
        ADD_FAILURE() << line;

    EXPECT_EQ(tarq::file_read_text((studio.root() / "Developer downloads" / "guide.txt").string()), "hello");
    EXPECT_FALSE(fs::exists(studio.root() / "Developer downloads" / ".env"));
    // A finished pull writes this record, so its absence shows that Escape stopped the pull.
    EXPECT_FALSE(fs::exists(source / ".tarq" / "studio_source.txt")) << "the pull waited for the dialog";
    const std::string uploads = studio.core().post("/test/studio_uploads");
    EXPECT_NE(uploads.find(tarq::json_pair("name", "notes.txt")), std::string::npos) << uploads;
    // The whole file is compared, so a line left by any other step would fail here too.
    EXPECT_EQ(tarq::file_read_text((source / ".tarq" / "studio_status.md").string()),
              "# Studio submission status\n\nDeveloper outbox → the owner:\n  - notes.txt: sent\n\n");

    // The last two pictures are only required to exist; the others are compared below. Stopping at
    // a missing one keeps the map lookups from quietly adding an empty picture.
    const char* names[] = {"alert.ppm", "bar.ppm", "normal.ppm", "menu.ppm", "pull.ppm", "history.ppm",
                           "downloads.ppm", "outbox.ppm"};
    std::map<std::string, Ppm> shots;
    for (const char* name : names) {
        auto shot = run.image(name);
        ASSERT_TRUE(shot) << name;
        shots[name] = *shot;
    }
    const int w = shots["bar.ppm"].width;
    // The box sits over the middle; the bar's developer controls go in the normal user's view.
    EXPECT_GT(differing(shots["alert.ppm"], shots["bar.ppm"], w / 2 - 150, 380, w / 2 + 150, 520), 500);
    // Rows 0 to 43 across the full width, which stays within the top bar.
    EXPECT_GT(differing(shots["bar.ppm"], shots["normal.ppm"], 0, 0, w, 44), 300);
    // Compared with the shot taken just before, in which the menu was open but the dialog wasn't.
    EXPECT_GT(differing(shots["menu.ppm"], shots["pull.ppm"], w / 2 - 150, 380, w / 2 + 150, 520), 500);
    EXPECT_GT(differing(shots["bar.ppm"], shots["history.ppm"], w / 2 - 150, 380, w / 2 + 150, 520), 500);
}

} // namespace
