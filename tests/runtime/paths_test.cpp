#include "runtime/paths.h"

#include "tests/support/workspace.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace tarq;
using tarq::testing::ScopedEnv;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

TEST(HomeDir, TakesHomeThenUserProfileThenDot) {
    struct Case {
        std::optional<std::string> home, profile;
        std::string want;
    } cases[] = {
        {"/h/one", "/h/two", "/h/one"},
        {"", "/h/two", ""},                 // set but empty still counts
        {"\xff\xfe", "/h/two", "/h/two"},   // not UTF-8: passed over
        {std::nullopt, "/h/two", "/h/two"},
        {std::nullopt, "", ""},
        {std::nullopt, std::nullopt, "."},
        {"\xff", "\xfe", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        ScopedEnv home("HOME", c.home), profile("USERPROFILE", c.profile);
        EXPECT_EQ(home_dir(), c.want);
        EXPECT_EQ(workspace_root(), c.want + "/Desktop/Tarq Studio");
    }
}

TEST(HomeDir, IsReadAnewOnEveryCall) {
    ScopedEnv profile("USERPROFILE", std::nullopt);
    {
        ScopedEnv home("HOME", "/first");
        EXPECT_EQ(path_resolve("p/main.tq"), "/first/Desktop/Tarq Studio/p/main.tq");
    }
    ScopedEnv home("HOME", "/second");
    EXPECT_EQ(path_resolve("p/main.tq"), "/second/Desktop/Tarq Studio/p/main.tq");
}

TEST(PathResolve, KeepsSafePathsAndRefusesTheRest) {
    ScopedEnv home("HOME", "/u"), profile("USERPROFILE", std::nullopt);
    const std::string root = "/u/Desktop/Tarq Studio";
    const std::string refused = root + "/.tarq-refused";
    struct Case {
        std::string path, want;
    } cases[] = {
        {"/x", refused},
        {"~x", refused},
        {"a\\b", refused},
        {"c:d", refused},
        {"C:/x", refused},
        {"../x", refused},
        {"a/../b", refused},
        {"a/..", refused},
        {"..", refused},
        {std::string("a\0b", 3), refused},
        {"evil\nmain.tq", refused},
        {"proj/tab\tx.tq", refused},
        {"proj/cr\r", refused},
        {"a\x1F", refused},
        {"del\x7F/x", refused},
        {"caf\xC3\xA9", root + "/caf\xC3\xA9"},
        {"a/...", root + "/a/..."},
        {"a/..b", root + "/a/..b"},
        {"./a", root + "/./a"},
        {"a//b", root + "/a//b"},
        {"a/", root + "/a/"},
        {"proj/~x", root + "/proj/~x"},
        {"", root + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_resolve(c.path), c.want);
    }
}

TEST(MetaDirPath, AppendsTheRecordsFolder) { EXPECT_EQ(meta_dir_path("proj"), "proj/.tarq"); }

TEST(EntryTests, ReadTheEntryItselfOrFollowItsLinks) {
    TempWorkspace ws;
    auto file = ws.write("p/file", "seven b");
    fs::create_directory(ws.at("p/folder"));
    fs::create_symlink(file, ws.at("p/link-file"));
    fs::create_symlink(ws.at("p/folder"), ws.at("p/link-folder"));
    fs::create_symlink(ws.at("p/gone"), ws.at("p/dangling"));
    ASSERT_EQ(mkfifo(ws.at("p/fifo").c_str(), 0600), 0);
    fs::create_symlink(ws.at("p/link-folder"), ws.at("p/link-link-folder"));
    struct Case {
        std::string name;
        bool link, plain, folder, ordinary, folder_followed;
        // nullopt: any size, as long as there is one; a link's own is the length of the path it holds
        std::optional<std::uint64_t> size;
        bool has_size = true;
    } cases[] = {
        {"file", false, true, false, true, false, 7},
        {"folder", false, false, true, false, true, std::nullopt},
        {"folder/.", false, false, true, false, true, std::nullopt},
        {"link-file", true, false, false, true, false, file.size()},
        {"link-folder", true, false, false, false, true, ws.at("p/folder").size()},
        {"link-link-folder", true, false, false, false, true, ws.at("p/link-folder").size()},
        {"dangling", true, false, false, false, false, ws.at("p/gone").size()},
        {"fifo", false, false, false, false, false, 0},
        {"missing", false, false, false, false, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_link(ws.at("p/" + c.name)), c.link);
        EXPECT_EQ(is_plain_file(ws.at("p/" + c.name)), c.plain);
        EXPECT_EQ(is_folder(ws.at("p/" + c.name)), c.folder);
        EXPECT_EQ(is_ordinary_file("p/" + c.name), c.ordinary);
        EXPECT_EQ(path_is_folder(ws.at("p/" + c.name)), c.folder_followed);
        const std::optional<std::uint64_t> size = entry_size(ws.at("p/" + c.name));
        EXPECT_EQ(size.has_value(), c.has_size);
        if (c.size) {
            EXPECT_EQ(size, c.size);
        }
    }
    EXPECT_FALSE(is_plain_file(std::string(file) + std::string("\0x", 2)));
    EXPECT_FALSE(path_is_folder(ws.at("p/folder") + std::string("\0", 1)));
    EXPECT_FALSE(entry_size(std::string(file) + std::string("\0x", 2)));
}

TEST(PathFreeOfLinks, FindsALinkAtAnyPartBelowTheRoot) {
    TempWorkspace ws;
    tarq::testing::TempDir outside;
    fs::create_directories(outside.path() / "real/sub");
    fs::create_directories(ws.at("proj/plain/sub"));
    fs::create_symlink(outside.path() / "real", ws.at("proj/linked"));
    fs::create_symlink(outside.path() / "real", ws.at("top"));
    struct Case {
        std::string path;
        bool want;
    } cases[] = {
        {"proj/plain/sub", true},
        {"proj/linked/sub", false},   // the second part is a link
        {"proj/linked", false},       // the last part is tested too
        {"top/sub", false},
        {"proj/missing/sub", true},   // missing parts are passed over
        {"proj//plain", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_free_of_links(c.path), c.want);
    }
}

TEST(PathFreeOfLinks, DoesNotTestTheRootOrAbove) {
    TempWorkspace real;
    fs::create_directories(real.at("proj"));
    tarq::testing::TempDir home;
    fs::create_directories(home.path() / "Desktop");
    fs::create_symlink(real.root(), home.path() / "Desktop/Tarq Studio");
    ScopedEnv env("HOME", home.str());
    EXPECT_TRUE(path_free_of_links("proj"));
}
