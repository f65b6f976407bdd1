#pragma once
// RecordingOpener: a folder whose "xdg-open" is the recording_opener test program, for a PATH on
// which it comes first, so URLs that Studio opens are recorded instead of reaching a browser.
#include "tests/support/support.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarq::testing {

class RecordingOpener {
public:
    enum class Scope { Children, ThisProcess };
    // With Scope::ThisProcess, this process's PATH and TARQ_OPENER_LOG point at it while it lives.
    explicit RecordingOpener(Scope scope = Scope::Children);
    // PATH (the folder first) and TARQ_OPENER_LOG, for a child program's environment.
    std::map<std::string, std::string> env() const;
    // One line per start of the opener: its arguments joined by tabs.
    std::vector<std::string> opened() const;
    // opened() once it holds at least `count` lines, or as it is after `timeout_s` seconds.
    std::vector<std::string> wait_for(std::size_t count, double timeout_s = 30) const;
    std::string folder() const { return m_dir.str(); }

private:
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_log;
};

} // namespace tarq::testing
