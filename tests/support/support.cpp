// Test fixtures: temporary folders, environment overrides and child programs with captured output.
#include "tests/support/support.h"

#include "runtime/jobs.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Gives tests temporary folders, environment overrides, child processes with captured output,
// small file helpers and a folder that refuses new entries. run_child does the forking:
// run_in_xvfb wraps its command in xvfb-run, and ran_as_nobody uses it to start the test binary
// again. It reads this process's environment at the time of the call, so a ScopedEnv reaches
// children started while it lives, unless their own env names the same variable. TempDir,
// ScopedEnv and NoNewEntries undo in the destructor what the constructor did, so the order in
// which they are declared matters.
extern char** environ;

namespace tarq::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarq-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a
    // null byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = buffer.data();
}

TempDir::~TempDir() {
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    auto full = m_path / relative;
    write_file(full, content);
    return full.string();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    // The old value is copied because setenv may invalidate getenv's pointer. m_old stays empty
    // when the variable didn't exist, and the destructor then unsets it instead of leaving "".
    if (const char* old = std::getenv(m_name.c_str()))
        m_old = old;
    if (value)
        setenv(m_name.c_str(), value->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      double timeout_s, const std::string& stdin_text, ChildUser user) {
    const bool drop = user == ChildUser::Nobody && geteuid() == 0;
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // The child must not keep the write end of its own stdin across exec, or it would never see
    // end of input. dup2 clears the close-on-exec flag on descriptors 0 to 2.
    if (pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC) || pipe2(in_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        // An inherited variable that env names is left out here, so {"HOME", ""} removes HOME and
        // {"HOME", "/x"} leaves just one entry.
        if (!env.count(name))
            env_strings.push_back(entry);
    }
    for (auto& [name, value] : env)
        if (!value.empty())
            env_strings.push_back(name + "=" + value);
    // These arrays point into env_strings and argv_copy, which must not change from here on. They
    // are built before fork so that this code allocates nothing in the child, where another
    // thread's heap lock could be held for good.
    std::vector<char*> envp, args;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy)
        args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A process group of its own lets the timeout kill reach the programs the child starts as
        // well.
        setpgid(0, 0);
        // Groups first: once the uid is dropped, neither can be changed any more.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The search for the program uses this process's PATH, not the one in envp.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    // While the parent held these write ends, its reads would never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    if (!stdin_text.empty()) {
        ssize_t ignored = write(in_pipe[1], stdin_text.data(), stdin_text.size());
        (void)ignored;
    }
    close(in_pipe[1]);

    ChildResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    bool killed = false;
    // Ends when both pipes are at end of file, not when the child exits: a descendant that still
    // holds the output keeps the loop going, up to the timeout.
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            // The negative id signals the whole group. The loop then goes on, to collect output
            // still in the pipes.
            kill(-pid, SIGKILL);
            killed = true;
        }
        int ready = poll(fds, 2, killed ? 1000 : static_cast<int>(std::min<long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers are gone may report only a hangup; the read then returns 0 and
            // closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so slot 0 stays stdout and slot 1 stderr.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed at the timeout by SIGKILL (9) gives 128 + 9 = 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ChildResult run_in_xvfb(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        double timeout_s) {
    std::map<std::string, std::string> with_gl = env;
    // emplace keeps a value the caller has already set.
    with_gl.emplace("LIBGL_ALWAYS_SOFTWARE", "1");
    std::random_device random;
    ChildResult result;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // xvfb-run -a takes the first free number from -n on; a random start keeps parallel tests apart.
        std::string start = std::to_string(1000 + random() % 50000);
        std::vector<std::string> command = {"xvfb-run", "-a", "-n", start, "-s", "-screen 0 1920x1080x24"};
        command.insert(command.end(), argv.begin(), argv.end());
        result = run_child(command, with_gl, timeout_s);
        // Only xvfb-run's own error leads to another try; a failing program is returned at once.
        // Each try has the full timeout, and after the fifth the last result stands.
        if (result.err.find("xvfb-run: error:") == std::string::npos)
            break;
    }
    return result;
}

bool ran_as_nobody(const std::map<std::string, std::string>& env) {
    // The marker, set for the child below, keeps it from starting yet another child.
    if (std::getenv("TARQ_TEST_AS_NOBODY") || geteuid() != 0)
        return false;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::map<std::string, std::string> child_env = env;
    child_env["TARQ_TEST_AS_NOBODY"] = "1";
    ChildResult child = run_child({"/proc/self/exe", "--gtest_filter=" + name}, child_env, 120.0, "", ChildUser::Nobody);
    EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
    // The exit code is also 0 for a skipped test, so the count of passed tests is checked too.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out << child.err;
    return true;
}

std::string build_dir() {
    if (const char* dir = std::getenv("TARQ_BUILD_DIR"); dir && *dir)
        return dir;
    return TARQ_SOURCE_DIR "/build";
}

std::string source_dir() { return TARQ_SOURCE_DIR; }

std::string test_program(const std::string& name) { return build_dir() + "/tests/" + name; }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Sets or clears the folder's immutable flag; false when the file system refuses.
bool set_immutable(const std::filesystem::path& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that setting them back changes the immutable bit alone.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

NoNewEntries::NoNewEntries(std::filesystem::path folder) : m_folder(std::move(folder)) {
    m_done = ::geteuid() == 0 ? set_immutable(m_folder, true) : ::chmod(m_folder.c_str(), 0555) == 0;
}

NoNewEntries::~NoNewEntries() {
    // Undone only if it was done. A TempDir that holds the folder must be declared before this
    // object, or its removal would come while the folder is still locked.
    if (!m_done)
        return;
    if (::geteuid() == 0)
        set_immutable(m_folder, false);
    else
        ::chmod(m_folder.c_str(), 0700);
}

bool wait_for_job(const char* name, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The status is read before the clock, so a finished job gives true even with 0 seconds.
    while (job_status(name) == kJobPending) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tarq::testing
