#pragma once
// Fixtures shared by the test binaries: temporary folders, environment overrides, child programs.
#include "runtime/failure.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tarq::testing {

// A fresh private folder, removed with everything in it when the fixture goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    // Writes a file below the folder (parents made) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path m_path;
};

// Sets (or, with nullopt, unsets) an environment variable for the fixture's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

struct ChildResult {
    int exit_code = -1;   // 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

// Who a child runs as: the test's own user, or, when the test runs as root, uid and gid 65534
// ("nobody"), for whom file modes count (root reads a mode 000 file and writes a read-only folder).
enum class ChildUser { Same, Nobody };

// Runs a program with argv (no shell), the environment changed by `env` (an empty value unsets),
// and waits at most `timeout_s` seconds before killing it.
ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                      double timeout_s = 60.0, const std::string& stdin_text = "",
                      ChildUser user = ChildUser::Same);

// For a test that needs file modes to hold: as root, runs the current test alone again in a child
// of the test binary dropped to ChildUser::Nobody, checks that it passed and answers true (the
// caller returns); in that child, or when not root, answers false and the test goes on here.
// The child makes its own fixtures (its TempWorkspace lies in /tmp, owned by it).
bool ran_as_nobody(const std::map<std::string, std::string>& env = {});

// As run_child, inside a virtual X display of its own (xvfb-run, 1920x1080x24, Mesa's software GL).
// A display number taken by a parallel test at the same moment is retried with another.
ChildResult run_in_xvfb(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                        double timeout_s = 120.0);

// The path of a program built from tests/programs/<name>.cpp.
std::string test_program(const std::string& name);
// The build folder and the source folder.
std::string build_dir();
std::string source_dir();

// The message of the runtime failure that `fn` raises, or "(no failure)".
std::string failure_message(auto&& fn) {
    try {
        fn();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

// Runs fn with the process's file size limit lowered to `bytes` (SIGXFSZ ignored), so writes past
// it fail as on a full disk, root or not; the old limit and handler come back afterwards.
template <class Fn> decltype(auto) with_file_size_limit(rlim_t bytes, Fn&& fn) {
    struct Restore {
        rlimit old{};
        void (*handler)(int) = nullptr;
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, handler);
        }
    } restore;
    ::getrlimit(RLIMIT_FSIZE, &restore.old);
    restore.handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = restore.old;
    tight.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    return fn();
}

// Every name in the folder, dot names included, sorted by bytes.
std::vector<std::string> names_in(const std::filesystem::path& folder);
// Whole file as bytes ("" when missing).
// Waits, polling every 10 ms, until background job `name` is no longer pending; false when it still
// is after `seconds`.
bool wait_for_job(const char* name, int seconds = 15);

std::string read_file(const std::filesystem::path& path);
// Writes the bytes as the whole file, making its parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);

// While it lives, no entry can be made in or removed from the folder, while the files in it can
// still be rewritten: the folder is immutable for root (whom modes don't stop), else mode 0555.
// done() is false when the file system can't do it; the test should skip then.
class NoNewEntries {
public:
    explicit NoNewEntries(std::filesystem::path folder);
    ~NoNewEntries();
    NoNewEntries(const NoNewEntries&) = delete;
    NoNewEntries& operator=(const NoNewEntries&) = delete;
    bool done() const { return m_done; }

private:
    std::filesystem::path m_folder;
    bool m_done = false;
};

} // namespace tarq::testing
