#pragma once
// Co-Op members as real processes: one tarq-studio per member, each with its own HOME signed in
// at one local Core, all under one Xvfb that the fixture starts itself, so that a kill -9 reaches
// Studio and a restart reuses the HOME. Everything is stopped with the fixture.
#include "tests/support/local_core.h"
#include "tests/support/studio_session.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarq::testing {

class CoopMembers {
public:
    explicit CoopMembers(LocalCore& core);
    ~CoopMembers();
    CoopMembers(const CoopMembers&) = delete;
    CoopMembers& operator=(const CoopMembers&) = delete;

    // A new member: a HOME of its own, signed in as the address with the terms accepted. Its index.
    std::size_t add(const std::string& email);
    std::size_t size() const { return m_members.size(); }
    StudioSession& session(std::size_t member) { return *m_members.at(member).session; }
    const std::string& email(std::size_t member) const { return m_members.at(member).email; }
    // The member's workspace root.
    std::string root(std::size_t member) const { return m_members.at(member).session->root().string(); }

    // Starts the member's Studio in the background (options as for a scripted run).
    void start(std::size_t member, UiRunOptions options = {});
    // kill -9 of the member's Studio, waited for.
    void kill9(std::size_t member);
    // True while the member's Studio runs; false once it has ended, by itself or killed.
    bool running(std::size_t member);
    // How the member's Studio last ended by itself, as running() found it: its exit code, or 128 +
    // the signal; -1 before any such end.
    int last_exit(std::size_t member) const { return m_members.at(member).last_exit; }
    // Everything the member's Studio printed on standard error and output, over all its starts.
    std::string err(std::size_t member) const;

    // The project's files that sync takes part in (the sync path filter's, links and ".tarq" left
    // out), by project-relative path, with their bytes.
    std::map<std::string, std::string> files(std::size_t member, const std::string& project) const;
    // Checks `done` every 100 ms until it holds or `seconds` have passed; whether it held.
    static bool wait_until(const std::function<bool()>& done, double seconds);

private:
    struct Member {
        std::unique_ptr<StudioSession> session;
        std::string email;
        pid_t pid = -1;
        int last_exit = -1;
    };
    LocalCore& m_core;
    pid_t m_xvfb = -1;
    std::string m_display;
    std::vector<Member> m_members;
};

} // namespace tarq::testing
