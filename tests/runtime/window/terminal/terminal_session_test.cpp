/*
 * Starts real programs in terminal sessions and checks how they are opened, fed, resized and
 * closed, along with the size and repaint pacing rules. Sessions live in one shared map under an
 * id, so tests that start programs use ids of their own and close what they opened. Output arrives
 * while the test runs, so results are polled with a time limit instead of being read once. Code
 * that reads a screen takes the map's lock first and the screen's lock second. The process checks
 * read /proc and so need Linux.
 */
#include "runtime/window/terminal/terminal_session.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

using namespace tarq;
using tarq::testing::ScopedEnv;
using tarq::testing::TempDir;

namespace {

// Rows come first, then columns, the same order in which stty size prints them.
constexpr TerminalSize kStartSize{24, 80};

// Returns as soon as the condition holds, so the long limit costs time only when a test is
// failing. The condition is tried before the clock is looked at, which gives it at least one try.
// Conditions that read a session take the map's lock themselves, so callers wait without holding
// it.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Opens (or finds) a session under the map lock, as the widget does every frame.
TerminalOpened open_terminal(std::string_view id, std::string_view program, const std::vector<Text>& args = {},
                             std::string_view cwd = "", TerminalSize size = kStartSize, RepaintHandle repaint = {}) {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    return terminal_find_or_start(map, id, program, args, cwd, size, std::move(repaint));
}

// The map owns the session, and the pointer returned here does not keep it alive after the lock is
// released. Null means that no session has this id.
TerminalSession* find_session(std::string_view id) {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    auto found = map.sessions.find(id);
    return found == map.sessions.end() ? nullptr : found->second.get();
}

// The visible rows joined with "\n".
std::string screen_text(std::string_view id) {
    TerminalMap& map = terminal_map();
    std::lock_guard lock(map.mutex);
    auto found = map.sessions.find(id);
    if (found == map.sessions.end())
        return {};
    // Taken while the map's lock is held, which keeps the entry in place during the read. Code
    // that needs both locks has to take them in this order, or two threads could each wait for the
    // other.
    std::lock_guard screen_lock(found->second->screen->mutex);
    const TerminalScreen& screen = found->second->screen->screen;
    std::string text;
    for (std::uint16_t row = 0; row < screen.rows(); ++row)
        text += screen.visible_row_text(row) + "\n";
    return text;
}

// Looks only at the rows now on screen. Ending the part with a line break ties it to the end of a
// row: "30 100\n" is not found in the middle of a longer line.
bool screen_shows(std::string_view id, std::string_view part) {
    return screen_text(id).find(part) != std::string::npos;
}

// A process that has ended but has not been reaped still has its /proc entry, so true here means
// both have happened.
bool process_gone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// True once the process has ended and been reaped. Orphans of the tested programs become children
// of this test process (a subreaper), which reaps them here.
bool ended(int pid) {
    ::waitpid(pid, nullptr, WNOHANG);
    // The wait above does not block, and its result is not needed: it fails for a process that is
    // not a child of this one, and the /proc entry decides in either case.
    return process_gone(pid);
}

enum class Job { None, Foreground, Background };

// What the shell has made of the process: a job leads its own group, and a foreground job's group has
// the terminal.
Job job_of(int pid) {
    // The second field is the command name in parentheses, which may itself contain spaces or
    // parentheses. Searching for the last ")" gets past it, and adding 2 skips the space that
    // follows. For "70 (sh) S 60 70 60 5 70" the group and the foreground group are both 70, so
    // process 70 is a foreground job. With 60 as the last number it would be a background job.
    std::string stat = tarq::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return Job::None;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0, group = 0, session = 0, tty = 0, foreground = 0;
    fields >> state >> parent >> group >> session >> tty >> foreground;
    // A process still in the group it was started in has not been made a job of its own, at least
    // not yet, so callers poll until the shell has moved it.
    if (group != pid)
        return Job::None;
    return foreground == pid ? Job::Foreground : Job::Background;
}

// Test names differ within the suite, so no test finds another's session in the shared map.
std::string id_of_test() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

} // namespace

TEST(TerminalSession, OutputReachesTheScreenAndStaysAfterTheProgramEnds) {
    std::string id = id_of_test();
    std::atomic<int> repaints{0};
    // The counter is atomic because the repaint callback may run on a thread other than the
    // test's.
    TerminalOpened opened = open_terminal(id, "sh", {"-c", "printf 'hi\\n'"}, "", kStartSize, [&] { ++repaints; });
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    EXPECT_TRUE(opened.started);
    int child = opened.session->child;
    // Shares ownership of the flag, so the test can go on reading it without holding the map's
    // lock.
    std::shared_ptr<std::atomic<bool>> running = opened.session->running;

    ASSERT_TRUE(wait_until([&] { return !running->load(); }));
    EXPECT_EQ(screen_text(id).substr(0, 3), "hi\n");
    EXPECT_GE(repaints.load(), 2) << "one per chunk and one at the end";
    // Waited for on its own, since the end of the output and the reaping of the child are separate
    // events.
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "the child is reaped";

    // The id decides, not the command: the ended session is returned and the second printf is not
    // run, so the screen still starts with hi.
    TerminalOpened again = open_terminal(id, "sh", {"-c", "printf 'other\\n'"});
    EXPECT_EQ(again.session, opened.session) << "an ended session stays in the map";
    EXPECT_FALSE(again.started);
    terminal_send(id, "ignored\r");   // written to an ended program; nothing fails
    EXPECT_EQ(screen_text(id).substr(0, 3), "hi\n");
    terminal_close(id);
    EXPECT_EQ(find_session(id), nullptr);
}

TEST(TerminalSession, ChildIsReapedWhileABackgroundJobKeepsTheOutputOpen) {
    std::string id = id_of_test();
    // An ignored signal stays ignored in child processes, so the sleep outlives the hang-up. The
    // shell exits right after the echo while the sleep still holds the terminal. The session must
    // therefore notice the child's end without waiting for the output to close.
    TerminalOpened opened = open_terminal(id, "sh", {"-c", "trap '' HUP; sleep 300 & echo started"});
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    int child = opened.session->child;
    EXPECT_TRUE(wait_until([&] { return screen_shows(id, "started"); }));
    EXPECT_TRUE(wait_until([&] { return process_gone(child); })) << "left a zombie";
    EXPECT_TRUE(opened.session->running->load()) << "the sleep still holds the output open";
    terminal_close(id);
}

TEST(TerminalSession, ProgramGetsArgumentsFolderAndTerminalEnvironment) {
    std::string id = id_of_test();
    TempDir folder;
    ScopedEnv term("TERM", "dumb");
    ScopedEnv colour("COLORTERM", std::nullopt);
    ScopedEnv mine("TARQ_TERMINAL_TEST", "kept");
    // The argument after the script becomes $0, and the three after it are "$@". The printf format
    // is repeated for each argument, so "a b||c|" shows that the space did not split one and that
    // the empty one arrived.
    TerminalOpened opened = open_terminal(
        id, "sh", {"-c", "pwd; printf '%s|' \"$@\"; echo; echo \"$TERM $COLORTERM $TARQ_TERMINAL_TEST\"", "sh", "a b", "", "c"},
        folder.str());
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    auto running = opened.session->running;
    ASSERT_TRUE(wait_until([&] { return !running->load(); }));
    // TERM is replaced and COLORTERM added, while the test's own variable passes through. The
    // comparison counts on the folder's path fitting in 80 columns, since a longer one would
    // continue on a second row.
    std::string expected = folder.str() + "\na b||c|\nxterm-256color truecolor kept\n";
    EXPECT_EQ(screen_text(id).substr(0, expected.size()), expected);
    terminal_close(id);
}

TEST(TerminalSession, SendTypesIntoTheShell) {
    std::string id = id_of_test();
    TerminalOpened opened = open_terminal(id, "sh");
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    // A carriage return is what the Enter key sends, and the terminal turns it into a line end for
    // the shell. The echoed command shows $TERM unexpanded, so the text waited for can come only
    // from the command's output.
    terminal_send(id, "echo $TERM\r");
    EXPECT_TRUE(wait_until([&] { return screen_shows(id, "xterm-256color\n"); })) << screen_text(id);
    terminal_send("no-such-terminal", "echo nothing\r");   // no session: nothing happens
    EXPECT_EQ(find_session("no-such-terminal"), nullptr);
    terminal_close(id);
}

TEST(TerminalSession, ResizeAppliesOnceToPseudoTerminalAndScreen) {
    std::string id = id_of_test();
    TerminalOpened opened = open_terminal(id, "sh");
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    TerminalSession& session = *opened.session;
    EXPECT_FALSE(terminal_resize(session, {24, 80})) << "started at this size";

    // True reports a change of size. Asking for the same size again must return false and do
    // nothing, which lets a caller pass the current size repeatedly.
    EXPECT_TRUE(terminal_resize(session, {30, 100}));
    EXPECT_FALSE(terminal_resize(session, {30, 100}));
    TerminalOpened found = open_terminal(id, "sh", {}, "", {30, 100});
    EXPECT_EQ(found.session, &session);
    EXPECT_EQ(session.size, (TerminalSize{30, 100}));
    {
        std::lock_guard lock(session.screen->mutex);
        EXPECT_EQ(session.screen->screen.rows(), 30);
        EXPECT_EQ(session.screen->screen.cols(), 100);
    }
    // Asks the pseudo-terminal rather than the screen, so this shows that programs see the new
    // size too.
    terminal_send(id, "stty size\r");
    EXPECT_TRUE(wait_until([&] { return screen_shows(id, "30 100\n"); })) << screen_text(id);
    terminal_close(id);
}

TEST(TerminalSession, StartFailuresNameTheProgramAndStoreNothing) {
    TempDir folder;
    std::string plain = folder.write("plain.txt", "not a program\n");
    struct Case {
        const char* name;
        std::string program;
        std::string cwd;
        std::string failure;
    };
    // The texts are the system's errors 2 and 13, so the reason the start failed has to travel
    // back to the caller. A missing folder is also reported under the program's name, and an empty
    // program leaves nothing before the colon.
    const Case cases[] = {
        {"missing program", "nosuch", "", "couldn't start nosuch: No such file or directory (os error 2)"},
        {"empty program", "", "", "couldn't start : No such file or directory (os error 2)"},
        {"not executable", plain, "", "couldn't start " + plain + ": Permission denied (os error 13)"},
        {"a folder", folder.str(), "", "couldn't start " + folder.str() + ": Permission denied (os error 13)"},
        {"missing folder", "sh", folder.str() + "/gone", "couldn't start sh: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = std::string("failing ") + c.name;
        for (int attempt = 0; attempt < 2; ++attempt) {   // every call tries again
            TerminalOpened opened = open_terminal(id, c.program, {}, c.cwd);
            EXPECT_EQ(opened.session, nullptr);
            EXPECT_FALSE(opened.started);
            EXPECT_EQ(opened.failure, c.failure);
            EXPECT_EQ(find_session(id), nullptr);
        }
    }
}

TEST(TerminalSession, CloseEndsEveryProcessOfTheSessionAndTheNextStartIsFresh) {
    // Makes this process the new parent of orphans among its descendants. Without it a sleep whose
    // shell has gone would pass to another process, and the wait in ended() could not reap it.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TempDir folder;
    std::string pid_file = folder.str() + "/pid";
    struct Case {
        const char* name;
        std::vector<Text> args;   // to sh
        std::string typed;        // then typed into it
        Job job = Job::None;      // what the shell made of the typed line
    };
    // $! is the process of the last background job. Where the script writes $$ and then calls
    // exec, the sleep keeps the number of the sh it replaces, so the file names the sleep itself.
    // The first case runs without job control, so its sleep stays in the program's group and job
    // is left at None.
    const Case cases[] = {
        {"background process in the program's group", {"-c", "sleep 4321 & echo $! > " + pid_file + "; wait"}, ""},
        {"foreground job of an interactive shell", {}, "sh -c 'echo $$ > " + pid_file + "; exec sleep 4321'\r", Job::Foreground},
        // In a group of its own, neither the program's nor the terminal's foreground group.
        {"background job of an interactive shell", {"-i"}, "sleep 4321 & echo $! > " + pid_file + "\r", Job::Background},
        // These ignore the hang-up: only the kill after it ends them.
        {"background job that ignores hang-ups", {"-i"},
         "sh -c 'trap \"\" HUP; exec sleep 4321' & echo $! > " + pid_file + "\r",
         Job::Background},
        {"foreground job that ignores hang-ups", {}, "sh -c 'trap \"\" HUP; echo $$ > " + pid_file + "; exec sleep 4321'\r",
         Job::Foreground},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file from the case before would otherwise satisfy the wait below at once, with the
        // number of a process that has already ended.
        std::filesystem::remove(pid_file);
        std::string id = std::string("closing ") + c.name;
        TerminalOpened opened = open_terminal(id, "sh", c.args);
        ASSERT_NE(opened.session, nullptr) << opened.failure;
        int shell = opened.session->child;
        if (!c.typed.empty())
            terminal_send(id, c.typed);
        std::string pid_text;
        // The shell creates the file before it writes to it, so the test waits for the line end,
        // which shows that the whole number is there.
        ASSERT_TRUE(wait_until([&] {
            pid_text = tarq::testing::read_file(pid_file);
            return pid_text.find('\n') != std::string::npos;
        }));
        int sleeper = std::stoi(pid_text);
        // The number can appear before the shell has finished arranging the groups. Closing at
        // that point would test a different situation from the one the case names.
        if (c.job != Job::None) {
            ASSERT_TRUE(wait_until([&] { return job_of(sleeper) == c.job; }));
        }

        terminal_close(id);
        EXPECT_EQ(find_session(id), nullptr);
        terminal_close(id);   // already gone: nothing happens
        EXPECT_TRUE(wait_until([&] { return ended(sleeper); })) << "the sleep still runs";
        // Checked without a wait call of the test's own: the shell is the session's direct child,
        // and the session code has to reap it.
        EXPECT_TRUE(wait_until([&] { return process_gone(shell); })) << "the shell is reaped";

        // Reuses the id just closed. Had the old session stayed in the map, started would be false
        // and the old text would still be on the screen.
        TerminalOpened fresh = open_terminal(id, "sh", {"-c", "echo fresh; exec sleep 300"});
        ASSERT_NE(fresh.session, nullptr) << fresh.failure;
        EXPECT_TRUE(fresh.started);
        EXPECT_TRUE(wait_until([&] { return screen_shows(id, "fresh"); }));
        EXPECT_EQ(screen_text(id).substr(0, 6), "fresh\n") << "a new, empty screen";
        terminal_close(id);
    }
}

TEST(TerminalSession, WritesToAProgramThatDoesNotReadNeverWaitAndAreCapped) {
    std::string id = id_of_test();
    TerminalOpened opened = open_terminal(id, "sleep", {"300"});
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    std::string line(99, 'x');
    line += '\n';
    std::string piece;   // two of them are more than the queue holds
    // Stops at the first whole line that reaches six tenths of the cap, so one piece fits and two
    // come to about twelve tenths.
    while (piece.size() < kTerminalWriteQueueCap * 6 / 10)
        piece += line;

    terminal_send(id, piece);
    std::size_t pending = 0;
    {
        std::lock_guard lock(terminal_map().mutex);
        // Read under the map's lock. The pseudo-terminal takes a little of the piece and the rest
        // stays queued, because sleep reads nothing.
        pending = terminal_pending_bytes(*opened.session);
    }
    EXPECT_GT(pending, 0u) << "the program took everything?";
    terminal_send(id, piece);   // over the cap: dropped whole
    terminal_send(id, piece);
    // Has to return even though the program reads nothing: what cannot be written now stays in the
    // queue.
    terminal_drain_writes();
    {
        std::lock_guard lock(terminal_map().mutex);
        EXPECT_LE(terminal_pending_bytes(*opened.session), kTerminalWriteQueueCap);
        // Not an exact match, because the terminal may accept a few more bytes between the two
        // readings. A piece queued even in part would push the count above the first reading.
        EXPECT_LE(terminal_pending_bytes(*opened.session), pending);
    }
    terminal_close(id);
}

TEST(TerminalSession, QueuedInputReachesAProgramThatReadsSlowly) {
    std::string id = id_of_test();
    TempDir folder;
    std::string text;
    // Ends just past 200000 bytes. The whole text has to fit under the queue's cap, because input
    // over it is dropped whole.
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + std::to_string(i) + std::string(80, '.') + "\n";
    // With echo off, the text is not copied to the screen. head stops by itself after exactly the
    // number of bytes sent, so a single lost byte would keep all-read from appearing.
    TerminalOpened opened = open_terminal(
        id, "sh", {"-c", "stty -echo; head -c " + std::to_string(text.size()) + " > got; echo all-read"}, folder.str());
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    terminal_send(id, text);   // far more than the pseudo-terminal takes at once; no frames follow
    EXPECT_TRUE(wait_until([&] { return screen_shows(id, "all-read"); })) << screen_text(id);
    EXPECT_EQ(tarq::testing::read_file(folder.path() / "got"), text);
    terminal_close(id);
}

TEST(TerminalSession, ProgramsGetAnswersToTheirQueries) {
    std::string id = id_of_test();
    // Asks for the cursor position the way full-screen programs do and prints the answer it reads.
    TerminalOpened opened = open_terminal(
        id, "sh", {"-c", "stty -icanon -echo min 1; printf 'ab\\033[6n'; head -c 6 | od -An -c; echo done"});
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    EXPECT_TRUE(wait_until([&] { return screen_shows(id, "done"); })) << screen_text(id);
    EXPECT_TRUE(screen_shows(id, "033   [   1   ;   3   R")) << screen_text(id);
    terminal_close(id);
}

TEST(TerminalSession, SizeFollowsTheRectAndCell) {
    struct Case {
        float width, height, cell_width, cell_height;
        TerminalSize expected;
    };
    // The results fit 16 taken off the width and 12 off the height before dividing and rounding
    // down: 816 leaves 800, or 100 columns of 8, and 492 leaves 480, or 30 rows of 16. They are
    // held between 5 and 400 rows and between 20 and 600 columns. A cell size of zero gives the
    // largest size instead of a division by zero.
    const Case cases[] = {
        {816, 492, 8, 16, {30, 100}},
        {823.9f, 508, 8, 16, {31, 100}},
        {100, 120, 8, 16, {6, 20}},
        {0, 0, 8, 16, {5, 20}},
        {100000, 100000, 8, 16, {400, 600}},
        {800, 600, 0, 0, {400, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(terminal_size(c.width, c.height, c.cell_width, c.cell_height), c.expected);
    }
}

TEST(TerminalSession, WidgetSizeFallsBackToTheScreen) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float available_width, available_height, screen_width, screen_height;
        float width, height;
    };
    // Width is cut to the screen's width and height to seven tenths of the screen's height: 900
    // gives 630. The least height of 120 holds even where only 50 is available. The least width of
    // 200 gives way to a narrower space, so 100 stays 100, but it does raise a screen width of 150
    // when the space is unbounded.
    const Case cases[] = {
        {600, 400, 1440, 900, 600, 400},
        {100, 50, 1440, 900, 100, 120},
        {inf, inf, 1440, 900, 1440, 630},
        {2000, 1000, 1440, 900, 1440, 630},
        {inf, inf, 150, 100, 200, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.available_width << "x" << c.available_height);
        TerminalWidgetSize size = terminal_widget_size(c.available_width, c.available_height, c.screen_width, c.screen_height);
        EXPECT_FLOAT_EQ(size.width, c.width);
        EXPECT_FLOAT_EQ(size.height, c.height);
    }
}

TEST(TerminalSession, DefaultShellIsTheUsersOrBash) {
    struct Case {
        std::optional<std::string> shell;
        const char* expected;
    };
    // An empty SHELL is treated like an unset one, so both give bash.
    const Case cases[] = {{"/bin/zsh", "/bin/zsh"}, {"", "/bin/bash"}, {std::nullopt, "/bin/bash"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell.value_or("(unset)"));
        ScopedEnv shell("SHELL", c.shell);
        EXPECT_EQ(terminal_default_shell(), c.expected);
    }
}

TEST(TerminalSession, RepaintPacerWakesTheWindowAtMostOnceARefreshAndAfterTheLastChange) {
    using namespace std::chrono_literals;
    // Later times are offsets from this one and are handed to the pacer, so the test needs no
    // sleeping and does not depend on the machine's speed.
    const RepaintPacer::Clock::time_point t0 = RepaintPacer::Clock::now();
    RepaintPacer pacer;
    EXPECT_EQ(pacer.wait_ms(t0), -1) << "nothing held: wait for output";
    EXPECT_TRUE(pacer.changed(t0)) << "output after a quiet spell shows at once";
    EXPECT_FALSE(pacer.changed(t0 + 1ms));
    EXPECT_FALSE(pacer.changed(t0 + 5ms));
    // The last wake-up was at t0 and the next may come 16 ms after it, so 11 ms are left at 5 ms.
    // Without a held-back change the answer is -1, which means no time limit.
    EXPECT_EQ(pacer.wait_ms(t0 + 5ms), 11);
    EXPECT_FALSE(pacer.due(t0 + 15ms));
    EXPECT_TRUE(pacer.due(t0 + 16ms)) << "the held-back change shows when its time comes";
    EXPECT_FALSE(pacer.due(t0 + 40ms)) << "once";
    EXPECT_EQ(pacer.wait_ms(t0 + 40ms), -1);

    // A flood: one wake-up per 16 ms however many chunks come.
    int wakes = 0;
    // The first change, at 100 ms, wakes at once because the last wake-up was at 16 ms. The held
    // ones then come due at 116, 132, 148, 164, 180 and 196, which makes seven. Changes after 196
    // are still held when the loop ends, and the check at 300 ms finds them.
    for (int ms = 100; ms < 200; ++ms) {
        const auto now = t0 + std::chrono::milliseconds(ms);
        wakes += pacer.due(now);
        wakes += pacer.changed(now);
    }
    EXPECT_GE(wakes, 6);
    EXPECT_LE(wakes, 7);
    EXPECT_TRUE(pacer.due(t0 + 300ms)) << "the end of a flood is shown";
}

TEST(TerminalSession, AFloodOfOutputWakesTheWindowAboutOnceARefresh) {
    std::string id = id_of_test();
    std::atomic<int> repaints{0};
    // Taken before the program starts, so the measured time covers every repaint that is counted.
    const auto started = std::chrono::steady_clock::now();
    TerminalOpened opened = open_terminal(id, "sh", {"-c", "seq 1 300000"}, "", kStartSize, [&] { ++repaints; });
    ASSERT_NE(opened.session, nullptr) << opened.failure;
    std::shared_ptr<std::atomic<bool>> running = opened.session->running;
    ASSERT_TRUE(wait_until([&] { return !running->load(); }));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The limit grows with the time taken, so a slow machine does not fail the test: a run of 160
    // ms allows 10 + 3 repaints.
    EXPECT_LE(repaints.load(), int(ms / 16) + 3) << "2 MB of output in 16 KB reads would ask for over 100 frames";
    EXPECT_EQ(screen_text(id).find("300000") != std::string::npos, true) << "the last output is on the screen";
    terminal_close(id);
}
