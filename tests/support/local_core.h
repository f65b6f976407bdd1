#pragma once
// A real tarq-localcore process on a free loopback port, steered through its /test/ surface.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tarq::testing {

struct LocalCoreOptions {
    std::string data_dir;                 // empty: state in memory only
    std::uint64_t max_file_bytes = 0;     // the process's file size limit, so writes fail as on a full disk
};

// One /v1/ request as the Core logged it.
struct LoggedRequest {
    std::string path;  // path and query as sent
    std::string body;
    long status = 0;   // 0: closed without an answer
};

class LocalCore {
public:
    // Starts the program from the build folder; `data_dir` empty keeps its state in memory.
    explicit LocalCore(const std::string& data_dir = "");
    explicit LocalCore(const LocalCoreOptions& options);
    ~LocalCore();
    LocalCore(const LocalCore&) = delete;
    LocalCore& operator=(const LocalCore&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& url() const { return m_url; }
    int port() const { return m_port; }
    // Posts to a /test/ endpoint (or any path) and returns the body; the status goes to *status.
    std::string post(std::string_view path, std::string_view body = "{}", long* status = nullptr) const;
    // The paths of /v1/ requests received so far, one per line.
    std::string received_paths() const;
    // The /v1/ requests received so far, with their bodies and statuses.
    std::vector<LoggedRequest> received() const;
    void clear_log() const;
    // Makes `path` answer `status` and `body` once its checks passed, once or always.
    void force(std::string_view path, int status, std::string_view body = "{}", bool always = false) const;
    // A new device for the address, as Studio keeps it in the secret store: {"id","secret","email"}.
    std::string device_record(std::string_view email) const;
    // The code the latest e-mail sign-in start sent: {"email","code"}, both empty before any.
    std::string last_code() const;
    // Makes the next e-mail sign-in start send this code instead of a random one.
    void set_next_code(std::string_view code) const;
    // The account of that address has accepted the current terms.
    void accept_terms(std::string_view email) const;
    // Records that the account has accepted the current publishing terms.
    void accept_publish_license(std::string_view email) const;
    // The newest Studio "/v1/version" names from now on; "" leaves it out of the answer.
    void set_studio_version(std::string_view version) const;
    // The notice "/v1/version" carries from now on; clear_notice: none.
    void set_notice(std::string_view version, std::string_view title, std::string_view text,
                    std::string_view prompt) const;
    void clear_notice() const;
    // One more advance for the account, new in its next "/v1/advances".
    void add_advance(std::string_view email, std::string_view title, std::string_view version) const;
    // The account's role for Studio itself.
    void set_role(std::string_view email, std::string_view role) const;
    // The official apps "/v1/studio/apps" lists for developers: `apps_json` is the "apps" array.
    void set_studio_apps(std::string_view apps_json) const;
    // Every line the program printed on standard output so far, the address line first.
    std::vector<std::string> output_lines() const;
    // The first output line holding `part`, waiting up to `timeout_s` for it; "" when none came.
    std::string wait_for_output(std::string_view part, double timeout_s = 10) const;

private:
    void stop();
    void read_output(int fd);

    pid_t m_pid = -1;
    int m_port = 0;
    std::string m_url;
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_line_added;
    std::vector<std::string> m_lines;
    bool m_output_ended = false;
};

// The one local Core of this test binary, for in-process Studio tests: started on first use and
// stopped when the binary ends. The first use also sets TARQ_CORE_URL to it (Studio reads the
// address once per process), TARQ_SECRET_SERVICE=off and unsets XDG_CONFIG_HOME, so secrets go to
// fallback files under whatever HOME a test sets.
LocalCore& process_local_core();

// "http://127.0.0.1:" + a port that was free a moment ago and that nothing listens on: a stopped Core.
std::string closed_loopback_url();

// Studio reads the Core's address once per process, so a test of a stopped Core runs in a child:
// false in the parent, which has run this binary's tests matching `filter` in a child with `flag`
// set and TARQ_CORE_URL at closed_loopback_url(), and expects exactly one to pass; true in that child,
// which then does the test's work.
bool in_child_without_core(const char* flag, const char* filter);

} // namespace tarq::testing
