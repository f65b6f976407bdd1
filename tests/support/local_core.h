#pragma once
// A real tarq-localcore process on a free loopback port, steered through its /test/ surface.
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarq::testing {

// One /v1/ request as the Core logged it.
struct LoggedRequest {
    std::string path;
    std::string body;
};

class LocalCore {
public:
    // Starts the program from the build folder; `data_dir` empty keeps its state in memory.
    explicit LocalCore(const std::string& data_dir = "");
    ~LocalCore();
    LocalCore(const LocalCore&) = delete;
    LocalCore& operator=(const LocalCore&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& url() const { return m_url; }
    // Posts to a /test/ endpoint (or any path) and returns the body; the status goes to *status.
    std::string post(std::string_view path, std::string_view body = "{}", long* status = nullptr) const;
    // The paths of /v1/ requests received so far, one per line.
    std::string received_paths() const;
    // The /v1/ requests received so far, in order, with their bodies.
    std::vector<LoggedRequest> received() const;
    void clear_log() const;
    // Makes `path` answer `status` and `body`, once or always.
    void force(std::string_view path, int status, std::string_view body = "{}", bool always = false) const;
    // A new device for the address, as Studio keeps it in the secret store: {"id","secret","email"}.
    std::string device_record(std::string_view email) const;
    // The account of that address has accepted the current terms.
    void accept_terms(std::string_view email) const;

private:
    pid_t m_pid = -1;
    std::string m_url;
};

// The one local Core of this test binary, for in-process Studio tests: started on first use and
// stopped when the binary ends. The first use also sets TARQ_CORE_URL to it (Studio reads the
// address once per process), TARQ_SECRET_SERVICE=off and unsets XDG_CONFIG_HOME, so secrets go to
// fallback files under whatever HOME a test sets.
LocalCore& process_local_core();

} // namespace tarq::testing
