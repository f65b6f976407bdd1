#include "runtime/jobs.h"

#include "runtime/repaint.h"
#include "tests/support/support.h"
#include "tests/support/test_server.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarq;
using namespace tarq::testing;

namespace {

// Polls until the condition holds; false after a minute. Polling is the only way a frame sees a job.
template <typename Condition> bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool wait_done(const std::string& name) {
    return eventually([&] { return job_done(name); });
}

std::string executable(const TempDir& dir, const std::string& name, const std::string& script) {
    auto path = dir.write(name, "#!/bin/sh\n" + script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

pid_t read_pid(const std::string& path) {
    pid_t pid = 0;
    eventually([&] { return (pid = static_cast<pid_t>(std::atoi(read_file(path).c_str()))) > 0; });
    return pid;
}

// A task that runs until released, so a test decides when the job ends.
struct HeldTask {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::function<JobResult()> returning(JobResult result) {
        return [released = released, result] {
            released.wait();
            return result;
        };
    }
};

} // namespace

TEST(ProcessJob, StoresExitCodeAndOutput) {
    TempDir dir;
    struct Case {
        std::string name, folder, program;
        std::vector<Text> args;
        std::int64_t status;
        std::string output;
    } cases[] = {
        {"streams", "/", "sh", {"-c", "printf a; printf b >&2; exit 3"}, 3, "ab"},
        {"missing",
         "/",
         "tarq-no-such-program",
         {},
         -1,
         "couldn't start tarq-no-such-program: No such file or directory (os error 2)"},
        {"no folder",
         dir.str() + "/absent",
         "sh",
         {"-c", "exit 0"},
         -1,
         "couldn't start sh: the folder \"" + dir.str() + "/absent\" does not exist"},
        {"folder is a file",
         dir.write("plain", ""),
         "sh",
         {"-c", "exit 0"},
         -1,
         "couldn't start sh: the folder \"" + dir.str() + "/plain\" is not a folder"},
        {"signal", "/", "sh", {"-c", "kill -9 $$"}, 128 + SIGKILL, ""},
        {"invalid utf-8", "/", "sh", {"-c", "printf 'a\\377b'; printf '\\300' >&2"}, 0, "a\uFFFDb\uFFFD"},
        {"folder", dir.str(), "pwd", {}, 0, dir.str() + "\n"},
        {"stdin", "/", "readlink", {"/proc/self/fd/0"}, 0, "/dev/null\n"},
        {"argv", "/", "printf", {"%s|", "a b", "\"q\" $HOME", ""}, 0, "a b|\"q\" $HOME||"},
        {"empty name is a name", "/", "sh", {"-c", "echo x"}, 0, "x\n"},
    };
    cases[9].name = "";
    for (auto& c : cases)
        job_start_process(c.name, c.folder, c.program, c.args);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(wait_done(c.name));
        EXPECT_EQ(job_status(c.name), c.status);
        EXPECT_EQ(job_result(c.name), c.output);
    }
}

// A helper that leaves the program's group keeps its pipes open for as long as it lives: the job
// still ends with the program, keeping what the program wrote.
TEST(ProcessJob, EndsWithTheProgramWhateverItLeftBehind) {
    TempDir dir;
    auto pid_file = dir.str() + "/helper";
    job_start_process("leftover", "/", "sh",
                      {"-c", "setsid sleep 300 & echo $! > \"$0\"; echo done; echo late >&2", pid_file});
    pid_t helper = read_pid(pid_file);
    ASSERT_TRUE(wait_done("leftover"));
    EXPECT_EQ(job_status("leftover"), 0);
    EXPECT_EQ(job_result("leftover"), "done\nlate\n");
    // Still running: only the program's own end was waited for.
    EXPECT_EQ(kill(helper, 0), 0);
    kill(helper, SIGKILL);
}

// Far more than a pipe holds on each stream: reading one stream to its end before the other would
// leave the program stuck writing the second.
TEST(ProcessJob, DrainsBothStreamsTogether) {
    job_start_process("chatty", "/", "sh",
                      {"-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o"});
    ASSERT_TRUE(wait_done("chatty"));
    EXPECT_EQ(job_status("chatty"), 0);
    EXPECT_EQ(job_result("chatty"), std::string(300000, 'o') + std::string(1000000, 'e'));
}

TEST(JobTable, MovesFromAbsentToPendingToDoneAndBackToPending) {
    EXPECT_EQ(job_status("table"), kJobMissing);
    EXPECT_FALSE(job_done("table"));
    EXPECT_EQ(job_result("table"), "");

    for (std::int64_t round : {1, 2}) {
        SCOPED_TRACE(round);
        HeldTask task;
        job_start_task("table", "table", task.returning({200 + round, "body " + std::to_string(round)}));
        // Pending, even in the second round when an earlier result was stored.
        EXPECT_EQ(job_status("table"), kJobPending);
        EXPECT_FALSE(job_done("table"));
        EXPECT_EQ(job_result("table"), "");
        EXPECT_TRUE(job_any_pending());
        task.release.set_value();
        ASSERT_TRUE(wait_done("table"));
        EXPECT_EQ(job_status("table"), 200 + round);
        EXPECT_EQ(job_result("table"), "body " + std::to_string(round));
        EXPECT_EQ(job_result("table"), "body " + std::to_string(round)); // reading changes nothing
    }
}

// The earlier start of a reused name finishes first; its result must not end the later start.
TEST(JobTable, ReusedNameSeesOnlyTheNewerResult) {
    HeldTask older, newer;
    std::promise<void> older_gone;
    auto older_work = older.returning({1, "older"});
    // The work is destroyed with its thread, after the thread has tried to store.
    auto gone = std::shared_ptr<void>(nullptr, [&](void*) { older_gone.set_value(); });
    job_start_task("reused", "reused", [older_work, gone] { return older_work(); });
    gone.reset();
    job_start_task("reused", "reused", newer.returning({2, "newer"}));
    older.release.set_value();
    ASSERT_EQ(older_gone.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(job_status("reused"), kJobPending);
    EXPECT_FALSE(job_done("reused"));
    newer.release.set_value();
    ASSERT_TRUE(wait_done("reused"));
    EXPECT_EQ(job_status("reused"), 2);
    EXPECT_EQ(job_result("reused"), "newer");
}

TEST(JobTable, StoreWakesTheWindow) {
    static std::atomic<int> s_wakes{0};
    repaint_notifier_install([] { ++s_wakes; });
    int before = s_wakes.load();
    job_start_task("wake", "wake", [] { return JobResult{0, ""}; });
    EXPECT_TRUE(eventually([&] { return s_wakes.load() > before; }));
}

TEST(HttpJob, NoAnswerStoresStatusZeroAndTheNetworkError) {
    // A loopback port that nobody listens on.
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    close(sock);
    auto url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1/check";
    job_start_http("http", url, "{}", {"Content-Type: application/json"});
    ASSERT_TRUE(wait_done("http"));
    EXPECT_EQ(job_status("http"), 0);
    EXPECT_EQ(job_result("http").rfind("network error: ", 0), 0u) << job_result("http");
}

TEST(HttpJob, StoresTheAnswersStatusAndBody) {
    TestServer server;
    server.on_post("/v1/check", [](const TestRequest& request) {
        return TestReply{request.header("X-Sig") == "abc" ? 422 : 500, R"({"error":"bad source"})"};
    });
    job_start_http("check", server.url("/v1/check"), R"({"main":"main.tq"})", {"X-Sig: abc"});
    ASSERT_TRUE(wait_done("check"));
    EXPECT_EQ(job_status("check"), 422);
    EXPECT_EQ(job_result("check"), R"({"error":"bad source"})");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, R"({"main":"main.tq"})");
}

// The run's program and the program it started in the background are one process group.
TEST(RunJob, StopEndsTheWholeGroup) {
    EXPECT_FALSE(job_stop_run()); // nothing is running
    TempDir dir;
    auto program = executable(dir, "run.sh", "sleep 100 &\necho $! > \"$(dirname \"$0\")/bg\"\nsleep 100\n");
    job_start_run(program);
    read_pid(dir.str() + "/bg");
    EXPECT_TRUE(job_stop_run());
    ASSERT_TRUE(wait_done("run"));
    EXPECT_EQ(job_status("run"), 128 + SIGKILL);
    EXPECT_FALSE(job_stop_run()); // the run has ended
}

// The first run ends while the second goes on: it leaves the second's id in place for the stop.
TEST(RunJob, SecondStartKeepsItsStopWhenTheFirstEnds) {
    TempDir dir;
    auto first =
        executable(dir, "first.sh", "echo $$ > \"$0.pid\"\nwhile [ ! -e \"$0.go\" ]; do sleep 0.01; done\nexit 5\n");
    auto second = executable(dir, "second.sh", "echo $$ > \"$0.pid\"\nexec sleep 100\n");
    job_start_run(first);
    pid_t first_pid = read_pid(first + ".pid");
    job_start_run(second);
    read_pid(second + ".pid");
    dir.write("first.sh.go", "");
    // Gone for good once reaped, which happens after its thread updated the tables.
    ASSERT_TRUE(eventually([&] { return kill(first_pid, 0) != 0 && errno == ESRCH; }));
    EXPECT_EQ(job_status("run"), kJobPending);
    EXPECT_TRUE(job_stop_run());
    ASSERT_TRUE(wait_done("run"));
    EXPECT_EQ(job_status("run"), 128 + SIGKILL);
}

// The stop comes before the job's thread has even started the program.
TEST(RunJob, StopRightAfterTheStartStopsTheProgram) {
    TempDir dir;
    auto program = executable(dir, "run.sh", "echo $$ > \"$0.pid\"\nexec sleep 300\n");
    job_start_run(program);
    EXPECT_TRUE(job_stop_run());
    ASSERT_TRUE(wait_done("run"));
    EXPECT_EQ(job_status("run"), 128 + SIGKILL);
    // Whether it got to write its id or not, nothing of it is left.
    if (pid_t pid = std::atoi(read_file(program + ".pid").c_str()); pid > 0) {
        EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH);
    }
}

TEST(RunJob, MissingProgramCannotStart) {
    job_start_run("/nonexistent/tarq-program");
    ASSERT_TRUE(wait_done("run"));
    EXPECT_EQ(job_status("run"), -1);
    EXPECT_EQ(job_result("run"), "couldn't start the program: No such file or directory (os error 2)");
}
