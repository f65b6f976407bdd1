#pragma once
// A real tarq-localcore process on a free loopback port, steered through its /test/ surface.
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tarq::testing {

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
    void clear_log() const;
    // Makes `path` answer `status` and `body`, once or always.
    void force(std::string_view path, int status, std::string_view body = "{}", bool always = false) const;

private:
    pid_t m_pid = -1;
    std::string m_url;
};

} // namespace tarq::testing
