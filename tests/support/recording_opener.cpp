// The recording xdg-open: a link to the test program in a private folder.
#include "tests/support/recording_opener.h"

#include "runtime/json.h"
#include "runtime/text.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace tarq::testing {

namespace {

// An unset or empty PATH is replaced by the usual folders. Appending an empty one would leave a
// trailing colon, which a PATH search takes as the current directory.
std::string path_with(const std::string& folder) {
    const char* path = std::getenv("PATH");
    return folder + ":" + (path && *path ? path : "/usr/bin:/bin");
}

} // namespace

RecordingOpener::RecordingOpener(Scope scope, Mode mode) : m_scope(scope) {
    std::error_code ec;
    std::filesystem::create_directories(m_dir.path() / "bin", ec);
    std::filesystem::create_symlink(test_program("recording_opener"), m_dir.path() / "bin" / "xdg-open", ec);
    // One test covers both calls: the second overwrites ec, but without the folder the link can't
    // be made either.
    if (ec)
        throw std::runtime_error("can't make the recording xdg-open: " + ec.message());
    if (scope == Scope::ThisProcess) {
        // Taken once, before PATH changes, because env() builds on the current PATH and a second
        // call would put the folder in twice.
        auto vars = env();
        m_path = std::make_unique<ScopedEnv>("PATH", vars["PATH"]);
        m_log = std::make_unique<ScopedEnv>("TARQ_OPENER_LOG", vars["TARQ_OPENER_LOG"]);
    }
    if (mode == Mode::Follow)
        follow();
}

// With Scope::Children only the flag changes, so a child follows URLs only if its environment came
// from an env() call made after this one.
void RecordingOpener::follow() {
    m_follow = true;
    if (m_scope == Scope::ThisProcess)
        m_pages = std::make_unique<ScopedEnv>("TARQ_OPENER_PAGES", env()["TARQ_OPENER_PAGES"]);
}

std::map<std::string, std::string> RecordingOpener::env() const {
    std::map<std::string, std::string> vars = {{"PATH", path_with((m_dir.path() / "bin").string())},
                                               {"TARQ_OPENER_LOG", (m_dir.path() / "opened.txt").string()}};
    if (m_follow)
        vars["TARQ_OPENER_PAGES"] = (m_dir.path() / "pages.jsonl").string();
    return vars;
}

std::vector<std::string> RecordingOpener::opened() const {
    std::string text = read_file(m_dir.path() / "opened.txt");
    std::vector<std::string> lines;
    for (auto& line : text_lines(text))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The opener writes from another process, so the file is read again every 20 ms. It is read at
// least once, even with a timeout of 0, and the result may hold more or fewer lines than count.
std::vector<std::string> RecordingOpener::wait_for(std::size_t count, double timeout_s) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    auto lines = opened();
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = opened();
    }
    return lines;
}

std::vector<FollowedPage> RecordingOpener::pages() const {
    std::vector<FollowedPage> pages;
    // The file holds one JSON object per line, each parsed on its own; blank lines are skipped.
    for (const auto& line : text_lines(read_file(m_dir.path() / "pages.jsonl")))
        if (!line.empty())
            pages.push_back({static_cast<long>(json_int(line, "status")), json_text(line, "url"), json_text(line, "body")});
    return pages;
}

std::vector<FollowedPage> RecordingOpener::wait_for_pages(std::size_t count, double timeout_s) const {
    // The steady clock keeps the deadline right when the system time is changed.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    auto found = pages();
    while (found.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = pages();
    }
    return found;
}

} // namespace tarq::testing
