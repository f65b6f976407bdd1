// Starts tarq-localcore as a child process and reads the address from its first output line.
#include "tests/support/local_core.h"

#include "tests/support/support.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tarq::testing {

LocalCore::LocalCore(const std::string& data_dir) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::string program = build_dir() + "/localcore/tarq-localcore";
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (data_dir.empty())
            execl(program.c_str(), program.c_str(), "--port", "0", static_cast<char*>(nullptr));
        else
            execl(program.c_str(), program.c_str(), "--port", "0", "--data", data_dir.c_str(),
                  static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    auto at = line.find("http://");
    if (at == std::string::npos)
        throw std::runtime_error("tarq-localcore did not start: " + line);
    m_url = line.substr(at);
}

LocalCore::~LocalCore() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string LocalCore::post(std::string_view path, std::string_view body, long* status) const {
    HttpReply reply = http_send(m_url + std::string(path), body, {});
    if (status)
        *status = static_cast<long>(reply.status);
    return reply.body;
}

std::string LocalCore::received_paths() const {
    std::string out;
    for (const auto& request : received())
        out += request.path + "\n";
    return out;
}

std::vector<LoggedRequest> LocalCore::received() const {
    std::string log = post("/test/log");
    std::vector<LoggedRequest> requests;
    for (const auto& item : json_texts(log, "requests"))
        requests.push_back({json_text(item, "path"), json_text(item, "body")});
    return requests;
}

void LocalCore::clear_log() const { post("/test/clear_log"); }

void LocalCore::force(std::string_view path, int status, std::string_view body, bool always) const {
    post("/test/force", "{" + json_pair("path", path) + "," + json_pair("status", int_to_text(status)) + ","
                            + json_pair("body", body) + "," + json_pair("always", always ? "1" : "0") + "}");
}

std::string LocalCore::device_record(std::string_view email) const {
    std::string device = post("/test/device", "{" + json_pair("email", email) + "}");
    return "{" + json_pair("id", json_text(device, "device_id")) + "," + json_pair("secret", json_text(device, "device_secret"))
         + "," + json_pair("email", json_text(device, "email")) + "}";
}

void LocalCore::accept_terms(std::string_view email) const {
    post("/test/terms_accept", "{" + json_pair("email", email) + "}");
}

LocalCore& process_local_core() {
    static LocalCore* s_core = [] {
        setenv("TARQ_SECRET_SERVICE", "off", 1);
        unsetenv("XDG_CONFIG_HOME");
        auto* core = new LocalCore;
        setenv("TARQ_CORE_URL", core->url().c_str(), 1);
        // No Core process outlives its tests.
        std::atexit([] { delete s_core; });
        return core;
    }();
    return *s_core;
}

} // namespace tarq::testing
