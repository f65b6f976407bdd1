// tarq-localcore's command line: what it refuses before it serves anything.
#include "tests/support/local_core.h"
#include "tests/support/support.h"

#include <filesystem>
#include <gtest/gtest.h>

using tarq::testing::build_dir;
using tarq::testing::run_child;
using tarq::testing::TempDir;

namespace {

// Runs the built program as a child process with bad arguments and checks its exit code, its
// message on stderr and that stdout stays empty. The last test also keeps a LocalCore running, to
// show that two processes can't share one data folder.
std::string program() { return build_dir() + "/localcore/tarq-localcore"; }

TEST(CoreCommandLine, PortsOutsideTheRangeEndItWithExitTwo) {
    // 65536 is one past the range, and 4294967376 is 2^32 + 80, which would pass as port 80 if cut
    // to 32 bits. Blanks, a plus sign, hex and exponents are refused too, though common number
    // parsers accept some of them.
    for (const char* port : {"-1", "65536", "99999", "abc", "", "1e3", "0x50", " 80", "80 ", "+80", "4294967376"}) {
        SCOPED_TRACE(port);
        auto result = run_child({program(), "--port", port}, {}, 10);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("--port takes 0 (any free port) or 1-65535"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(CoreCommandLine, AnUnusableDataFolderEndsItWithExitTwo) {
    TempDir dir;
    tarq::testing::write_file(dir.path() / "a-file", "text");
    tarq::testing::write_file(dir.path() / "cut/devices.tsv", "dev-1\tff");
    std::filesystem::create_directory(dir.path() / "target");
    // The link leads to a real, empty folder, so being a link is the sole reason to refuse it.
    std::filesystem::create_directory_symlink(dir.path() / "target", dir.path() / "link");
    struct Case {
        std::string folder;
        std::string says;
    } cases[] = {
        {dir.str() + "/a-file", "is not a folder"},
        {dir.str() + "/a-file/below", "data folder"},
        {dir.str() + "/link", "is a link"},
        {dir.str() + "/cut", "devices.tsv in the data folder ends in the middle of a record"},
        {"", "--data needs a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto result = run_child({program(), "--port", "0", "--data", c.folder}, {}, 10);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_TRUE(result.err.starts_with("tarq-localcore: ")) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(CoreCommandLine, ASecondCoreOnTheSameDataFolderIsRefused) {
    TempDir dir;
    // Must stay alive while the second one runs, because it is what holds the folder.
    tarq::testing::LocalCore first(dir.str() + "/data");
    auto second = run_child({program(), "--port", "0", "--data", dir.str() + "/data"}, {}, 10);
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_NE(second.err.find("is in use by another tarq-localcore"), std::string::npos) << second.err;
    // The refused start must not disturb the first core, which still answers.
    long status = 0;
    first.post("/test/device", R"({"email":"e@x"})", &status);
    EXPECT_EQ(status, 200);
}

} // namespace
