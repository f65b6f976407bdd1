#pragma once
// RecordingOpener: a folder whose "xdg-open" is the recording_opener test program, for a PATH on
// which it comes first, so URLs that Studio opens are recorded instead of reaching a browser. In
// follow mode it also fetches each URL as a browser would and keeps the page it ends on.
#include "tests/support/support.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarq::testing {

// The page a followed URL ended on.
struct FollowedPage {
    long status = 0;   // 0: no answer, and the body says why
    std::string url;   // the address of the last request, after redirects
    std::string body;
};

class RecordingOpener {
public:
    enum class Scope { Children, ThisProcess };
    enum class Mode { Record, Follow };
    // With Scope::ThisProcess, this process's PATH and TARQ_OPENER_LOG (and TARQ_OPENER_PAGES) point
    // at it while it lives.
    explicit RecordingOpener(Scope scope = Scope::Children, Mode mode = Mode::Record);
    // From now on each opened URL is also fetched (GET, redirects followed across hosts and ports).
    void follow();
    // PATH (the folder first) and TARQ_OPENER_LOG, TARQ_OPENER_PAGES in follow mode, for a child
    // program's environment.
    std::map<std::string, std::string> env() const;
    // One line per start of the opener: its arguments joined by tabs.
    std::vector<std::string> opened() const;
    // opened() once it holds at least `count` lines, or as it is after `timeout_s` seconds.
    std::vector<std::string> wait_for(std::size_t count, double timeout_s = 30) const;
    // In follow mode: the final page of each fetch that ended so far, in the order they ended.
    std::vector<FollowedPage> pages() const;
    // pages() once it holds at least `count` pages, or as it is after `timeout_s` seconds.
    std::vector<FollowedPage> wait_for_pages(std::size_t count, double timeout_s = 60) const;
    std::string folder() const { return m_dir.str(); }

private:
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_log;
    std::unique_ptr<ScopedEnv> m_pages;
    Scope m_scope;
    bool m_follow = false;
};

} // namespace tarq::testing
