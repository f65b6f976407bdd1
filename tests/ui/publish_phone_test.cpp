// The phone card as a developer meets it, under Xvfb against a local Core: v1 put on the phone, the
// building text, then a QR code that a reader decodes to the address, the address copied and the
// saved Android file shown in the file manager.
#include "tests/support/studio_session.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// What zbarimg reads from the picture, without its "QR-Code:" prefix and line break; "" for nothing.
std::string qr_decoded(const fs::path& png) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null").c_str(), "r"), pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(PublishPhone, PutV1OnThePhoneThenScanCopyAndShowTheFile) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    studio.core().set_role("ada@example.com", "developer");
    studio.core().accept_publish_license("ada@example.com");
    write(studio.root() / "hello" / "main.tq", "fn main():\n    print(\"hi\")\n");
    UiRunResult published = studio.run("wait 3; run 500; tap Versions; wait 2; tap Publish v1; run 6000; wait 3");
    ASSERT_EQ(published.exit_code, 0) << published.err;
    ASSERT_TRUE(fs::exists(studio.root() / "hello" / ".tarq" / "versions" / "v1" / "main.tq"));

    UiRunResult run = studio.run(
        "wait 3; run 500; tap Versions; wait 2; tap Put v1 on your phone; shot building.ppm; run 4000; wait 3; "
        "shot code.ppm; tap Copy the address; wait 1; tap What changed in this version?; key ctrl+v; wait 1; "
        "shot pasted.ppm; tap Show the Android file; wait 2; tap Publish v2; run 6000; wait 3");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.script_lines().empty()) << run.err;

    const std::string id = read_file(studio.root() / "hello" / ".tarq" / "app_id");
    const std::string url = studio.core().url() + "/p/" + id.substr(0, id.find_first_of("\r\n")) + "/";
    ASSERT_TRUE(run.image("code.ppm"));
    const fs::path png = studio.folder() / "code.png";
    ASSERT_EQ(std::system(("convert '" + (studio.folder() / "code.ppm").string() + "' '" + png.string() + "'").c_str()), 0);
    EXPECT_EQ(qr_decoded(png), url);
    EXPECT_TRUE(fs::is_regular_file(studio.root() / "hello" / "Phone app" / "hello.apk"));
    // The copied address, pasted as the next version's note.
    const std::string live = read_file(studio.root() / "hello" / ".tarq" / "live.json");
    EXPECT_NE(live.find("\"note\":\"" + url + "\""), std::string::npos) << live;
    if (const char* keep = std::getenv("TARQ_KEEP_SHOTS"))
        for (const char* shot : {"building.ppm", "code.ppm", "pasted.ppm"})
            fs::copy_file(studio.folder() / shot, fs::path(keep) / shot, fs::copy_options::overwrite_existing);

    const auto opened = studio.opened();
    ASSERT_FALSE(opened.empty());
    EXPECT_NE(opened.back().find((studio.root() / "hello" / "Phone app").string()), std::string::npos) << opened.back();
}

// Terms not yet accepted: the phone button opens the terms page; after Accept the versions page shows
// again, nothing is published, and the button then starts the build without asking again.
TEST(PublishPhone, TheTermsAcceptedFromThePhoneCardLeadBackToIt) {
    StudioSession studio;
    studio.sign_in("ada@example.com");
    studio.core().set_role("ada@example.com", "developer");
    studio.core().accept_publish_license("ada@example.com");
    write(studio.root() / "hello" / "main.tq", "fn main():\n    print(\"hi\")\n");
    UiRunResult published = studio.run("wait 3; run 500; tap Versions; wait 2; tap Publish v1; run 6000; wait 3");
    ASSERT_EQ(published.exit_code, 0) << published.err;

    // A new version of the terms: this account must accept again.
    studio.core().post("/test/publish_license_publish", R"({"version":"2099-01"})");
    studio.core().clear_log();
    UiRunResult run = studio.run("wait 3; run 500; tap Versions; wait 2; tap Put v1 on your phone; wait 2; "
                                 "shot terms.ppm; tap Accept & publish; wait 2; shot back.ppm; "
                                 "tap Put v1 on your phone; run 4000; wait 3");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.script_lines().empty()) << run.err;
    const std::string paths = studio.core().received_paths();
    EXPECT_EQ(paths.find("/v1/check"), std::string::npos) << "an acceptance from the phone card publishes nothing\n" << paths;
    EXPECT_NE(paths.find("/v1/publish_license/accept"), std::string::npos) << paths;
    EXPECT_TRUE(fs::is_regular_file(studio.root() / "hello" / "Phone app" / "hello.apk")) << paths;
    EXPECT_FALSE(fs::exists(studio.root() / "hello" / ".tarq" / "versions" / "v2"));
}

} // namespace
