#include "runtime/run_folder.h"

#include "runtime/failure.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// This test binary stands in for Studio, so its run folders carry Studio's prefix.
const char* tarq_program_name() { return "studio"; }

using namespace tarq;
using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

const std::string s_marker_text = "Tarq temp folder of one run of a program; removed when it ends\n";

// Sets the path's times to `age_s` seconds ago (negative: in the future), without following a link.
void age(const fs::path& path, int age_s) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= age_s;
    timespec times[2] = {now, now};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A child process that holds the marker lock of a folder until released, as a live run does.
class LockHolder {
public:
    explicit LockHolder(const fs::path& marker) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and _exit.
            int fd = open(marker.c_str(), O_RDONLY);
            char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
            close(release[1]);
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            char ignored;
            while (read(release[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char ok = '0';
        m_locked = read(ready[0], &ok, 1) == 1 && ok == '1';
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    bool locked() const { return m_locked; }
    void release() {
        if (m_release < 0)
            return;
        close(m_release);
        m_release = -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_locked = false;
};

// A private temp folder that the runtime sees as the system's.
class TempSandbox {
public:
    fs::path path() const { return m_dir.path(); }

    // A folder shaped like a run folder, its marker aged.
    fs::path run_folder(const std::string& name, int age_s) const {
        fs::path folder = path() / name;
        fs::create_directory(folder);
        m_dir.write(name + "/.tarq-run", s_marker_text);
        age(folder / ".tarq-run", age_s);
        return folder;
    }

private:
    TempDir m_dir;
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.str()};
};

std::map<std::string, std::string> probe_lines(const std::string& out) {
    std::map<std::string, std::string> lines;
    for (const auto& line : text_lines(out)) {
        auto colon = line.find(": ");
        if (colon != std::string::npos)
            lines[line.substr(0, colon)] += (lines.count(line.substr(0, colon)) ? "\n" : "") + line.substr(colon + 2);
    }
    return lines;
}

} // namespace

TEST(TempFile, RefusesNamesThatAreNotPlain) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {.name = "a/b", .shown = R"("a/b")"},
        {.name = "a\\b", .shown = R"("a\\b")"},
        {.name = "c:x", .shown = R"("c:x")"},
        {.name = ".", .shown = R"(".")"},
        {.name = "..", .shown = R"("..")"},
        {.name = "", .shown = R"("")"},
        {.name = std::string("a\0b", 3), .shown = R"("a\0b")"},
        {.name = "say \"hi\"/x", .shown = R"("say \"hi\"/x")"},
        {.name = "tab\t/\x1b", .shown = R"("tab\t/\u{1b}")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        try {
            temp_file(c.name);
            ADD_FAILURE() << "accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), "temp_file: give a plain name (no folders), got " + c.shown);
        }
    }
}

TEST(RunFolderPrefix, TrimsTheProgramNameAndDefaults) {
    struct Case {
        std::string program;
        std::string prefix;
    };
    const Case cases[] = {
        {.program = "studio", .prefix = "tarq-studio-"},
        {.program = " \tstudio\n", .prefix = "tarq-studio-"},
        {.program = "..studio", .prefix = "tarq-studio-"},
        {.program = " . studio ", .prefix = "tarq-studio-"},
        {.program = "my.app", .prefix = "tarq-my.app-"},
        {.program = "...", .prefix = "tarq-tarq-app-"},
        {.program = "", .prefix = "tarq-tarq-app-"},
        {.program = " \xC2\xA0. ", .prefix = "tarq-tarq-app-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_folder_prefix_for(c.program), c.prefix) << '"' << c.program << '"';
    EXPECT_EQ(run_folder_prefix(), "tarq-studio-");
}

// The whole life of a run folder: none until the first temp_file, private and locked while the run
// lives, left behind by a run that ended without its exit steps, swept once its marker is 60 s old.
TEST(RunFolder, IsMadeOnFirstUseAndSweptAfterItsRunDied) {
    TempSandbox sandbox;
    auto result = run_child({test_program("runtime_probe")}, {{"RUNTIME_PROBE", "leave"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto lines = probe_lines(result.out);

    EXPECT_EQ(lines["refused"], R"(temp_file: give a plain name (no folders), got "a/b")");
    EXPECT_EQ(lines["entries before"], "0");
    EXPECT_EQ(lines["same"], "yes");
    EXPECT_EQ(lines["marker locked"], "yes");

    fs::path file = lines["path"];
    fs::path folder = file.parent_path();
    EXPECT_EQ(file.filename(), "program.zip");
    EXPECT_EQ(folder.parent_path(), sandbox.path());
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("tarq-studio-" + lines["pid"] + "-[0-9]{19}")))
        << folder;
    EXPECT_EQ(lines["plain"], (folder / "...").string() + "\n" + (folder / ".hidden").string() + "\n"
                                  + (folder / "a b").string() + "\n" + (folder / "\xC3\xBC.txt").string());

    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat((folder / ".tarq-run").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_file(folder / ".tarq-run"), s_marker_text);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(is_run_folder(folder));

    // Fresh: a run that has only just made its folder may not have locked it yet.
    run_folders_sweep();
    EXPECT_TRUE(fs::exists(folder));
    age(folder / ".tarq-run", 60);
    run_folders_sweep();
    EXPECT_FALSE(fs::exists(folder));
}

TEST(RunFolder, RemovalDeletesTheFolderOnlyOnce) {
    TempSandbox sandbox;
    auto result = run_child({test_program("runtime_probe")}, {{"RUNTIME_PROBE", "remove"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto lines = probe_lines(result.out);
    EXPECT_EQ(lines["exists after remove"], "no");
    EXPECT_EQ(lines["exists after second remove"], "yes");
    EXPECT_TRUE(fs::is_empty(sandbox.path()));
}

TEST(RunFolder, AFolderThatCannotBeMadeFailsEveryCall) {
    TempSandbox sandbox;
    std::string missing = (sandbox.path() / "missing").string();
    auto result = run_child({test_program("runtime_probe")}, {{"RUNTIME_PROBE", "impossible"}, {"TMPDIR", missing}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string line = "temp_file: could not make a temp folder in " + missing + "\n";
    EXPECT_EQ(result.out, line + line);
    EXPECT_TRUE(fs::is_empty(sandbox.path()));
}

TEST(RunFolder, RunWithoutTempFilesMakesAndRemovesNothing) {
    TempSandbox sandbox;
    sandbox.run_folder("tarq-studio-1-2", 0);  // another run's, too fresh for any sweep
    auto result = run_child({test_program("runtime_probe")}, {{"RUNTIME_PROBE", "remove-none"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(probe_lines(result.out)["entries"], "1");
    EXPECT_TRUE(fs::exists(sandbox.path() / "tarq-studio-1-2"));
}

TEST(RunFolderSweep, RemovesOnlyStaleUnlockedFoldersOfThisProgram) {
    enum class Shape { Folder, NoMarker, MarkerFolder, MarkerLink, FolderLink, PlainFile, ForeignOwner };
    struct Case {
        std::string name;
        int age_s;
        bool removed;
        Shape shape = Shape::Folder;
    };
    const std::string own = "tarq-studio-" + std::to_string(getpid()) + "-456";
    std::vector<Case> cases = {
        {.name = "tarq-studio-123-456", .age_s = 59, .removed = false},
        {.name = "tarq-studio-123-457", .age_s = 60, .removed = true},
        {.name = "tarq-studio-9-1700000000000000000", .age_s = 86400, .removed = true},
        {.name = "tarq-studio-123-458", .age_s = -30, .removed = false},
        {.name = "tarq-studio-123-456-7", .age_s = 3600, .removed = false},
        {.name = "tarq-studio-abc-456", .age_s = 3600, .removed = false},
        {.name = "tarq-studio--456", .age_s = 3600, .removed = false},
        {.name = "tarq-studio-123-", .age_s = 3600, .removed = false},
        {.name = "tarq-studio-123", .age_s = 3600, .removed = false},
        {.name = "tarq-studio-123-45x", .age_s = 3600, .removed = false},
        {.name = "tarq-other-123-456", .age_s = 3600, .removed = false},
        {.name = "tarq-studio-123-459", .age_s = 3600, .removed = false, .shape = Shape::NoMarker},
        {.name = "tarq-studio-123-460", .age_s = 3600, .removed = false, .shape = Shape::MarkerFolder},
        {.name = "tarq-studio-123-461", .age_s = 3600, .removed = false, .shape = Shape::MarkerLink},
        {.name = "tarq-studio-123-462", .age_s = 3600, .removed = false, .shape = Shape::FolderLink},
        {.name = "tarq-studio-123-463", .age_s = 3600, .removed = false, .shape = Shape::PlainFile},
        {.name = own, .age_s = 3600, .removed = false},
    };
    // Only root can give a folder away; elsewhere the owner check is not reachable from a test.
    if (geteuid() == 0)
        cases.push_back({.name = "tarq-studio-123-464", .age_s = 3600, .removed = false, .shape = Shape::ForeignOwner});

    // The 59 s row needs the sweep to run within a second of the ageing; a stalled machine retries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempSandbox sandbox;
        const fs::path outside = sandbox.path() / "outside";
        auto started = std::chrono::steady_clock::now();
        for (const auto& c : cases) {
            fs::path entry = sandbox.path() / c.name;
            switch (c.shape) {
            case Shape::Folder:
            case Shape::ForeignOwner:
                sandbox.run_folder(c.name, c.age_s);
                if (c.shape == Shape::ForeignOwner) {
                    ASSERT_EQ(lchown(entry.c_str(), 4242, 4242), 0);
                }
                break;
            case Shape::NoMarker:
                fs::create_directory(entry);
                age(entry, c.age_s);
                break;
            case Shape::MarkerFolder:
                fs::create_directories(entry / ".tarq-run");
                age(entry / ".tarq-run", c.age_s);
                break;
            case Shape::MarkerLink:
                fs::create_directory(entry);
                sandbox.run_folder("outside-marker", c.age_s);
                fs::create_symlink(sandbox.path() / "outside-marker" / ".tarq-run", entry / ".tarq-run");
                age(entry / ".tarq-run", c.age_s);
                break;
            case Shape::FolderLink:
                sandbox.run_folder("outside", c.age_s);
                fs::create_directory_symlink(outside, entry);
                break;
            case Shape::PlainFile:
                std::fclose(std::fopen(entry.c_str(), "w"));
                age(entry, c.age_s);
                break;
            }
        }
        run_folders_sweep();
        bool in_time = std::chrono::steady_clock::now() - started < std::chrono::milliseconds(900);
        if (!in_time && attempt < 4)
            continue;

        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(!fs::exists(fs::symlink_status(sandbox.path() / c.name)), c.removed);
        }
        // What the links point at is never touched.
        EXPECT_TRUE(fs::exists(outside / ".tarq-run"));
        EXPECT_TRUE(fs::exists(sandbox.path() / "outside-marker" / ".tarq-run"));
        break;
    }
}

TEST(RunFolderSweep, LeavesAFolderLockedByALiveRun) {
    TempSandbox sandbox;
    fs::path folder = sandbox.run_folder("tarq-studio-123-456", 3600);
    LockHolder run(folder / ".tarq-run");
    ASSERT_TRUE(run.locked());

    run_folders_sweep();
    EXPECT_TRUE(fs::exists(folder));

    run.release();
    run_folders_sweep();
    EXPECT_FALSE(fs::exists(folder));
}

TEST(RunFolderSweep, MissingTempFolderIsNoError) {
    TempDir base;
    ScopedEnv tmpdir("TMPDIR", (base.path() / "gone").string());
    run_folders_sweep();
    EXPECT_FALSE(fs::exists(base.path() / "gone"));
}
