// Starts tarq-localcore as a child process; a reader thread keeps every line it prints, the first
// naming its address.
#include "tests/support/local_core.h"

#include "tests/support/support.h"

#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarq::testing {

LocalCore::LocalCore(const std::string& data_dir) : LocalCore(LocalCoreOptions{data_dir}) {}

// Returns only once the child has announced its address. Port 0 lets the system choose a free
// port, so the printed line is the only source of m_url and m_port.
LocalCore::LocalCore(const LocalCoreOptions& options) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of other programs this process starts; a stray copy
    // of the write end would keep the reader from seeing the end of output. The copy dup2 makes on
    // descriptor 1 doesn't inherit the flag, so the child keeps its standard output.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::string program = build_dir() + "/localcore/tarq-localcore";
    std::vector<std::string> args = {program, "--port", "0"};
    if (!options.data_dir.empty())
        args.insert(args.end(), {"--data", options.data_dir});
    // The pointers refer into the strings of args, which must not change from here until execv.
    // Building the array before fork leaves the child with nothing to allocate.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], 1);
        // Set in the child only, so the test process keeps its own limit; resource limits survive
        // execv.
        if (options.max_file_bytes > 0) {
            rlimit limit{options.max_file_bytes, options.max_file_bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and the closing pipe then ends the parent's wait below.
        _exit(127);
    }
    // The parent must drop its write end, or read_output would never reach the end of the pipe and
    // the join in stop() would hang.
    close(out[1]);
    m_reader = std::thread([this, fd = out[0]] { read_output(fd); });
    // An empty part matches any line, so this is the first line printed, or "" if output ended or
    // 30 seconds passed without one.
    std::string first = wait_for_output("", 30);
    auto at = first.find("http://127.0.0.1:");
    if (at == std::string::npos) {
        // The destructor doesn't run for a constructor that throws, and destroying a joinable
        // std::thread ends the program, so the child and the reader are finished here.
        stop();
        throw std::runtime_error("tarq-localcore did not start: " + first);
    }
    m_url = first.substr(at);
    m_port = static_cast<int>(text_to_int_or(m_url.substr(m_url.rfind(':') + 1), 0));
}

LocalCore::~LocalCore() { stop(); }

// The order matters: the child's exit closes its end of the pipe, which lets the reader finish and
// be joined. Resetting m_pid and testing joinable make a second call do nothing, as when the
// destructor follows an earlier stop.
void LocalCore::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
}

// Runs on the reader thread and owns fd. A line may be split over several reads, so its start
// waits in partial: "ab\ncd" followed by "e\n" yields "ab" and "cde".
void LocalCore::read_output(int fd) {
    std::string partial;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal can interrupt read without the pipe having ended, so the read is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard guard(m_lock);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                partial += buffer[i];
                continue;
            }
            m_lines.push_back(std::move(partial));
            // A moved-from string has unspecified contents, so it is cleared before the next line
            // is collected.
            partial.clear();
        }
        m_line_added.notify_all();
    }
    close(fd);
    std::lock_guard guard(m_lock);
    // Keeps a last line that had no newline.
    if (!partial.empty())
        m_lines.push_back(std::move(partial));
    // Lets wait_for_output give up at once when the child has ended, instead of waiting out its
    // timeout.
    m_output_ended = true;
    m_line_added.notify_all();
}

std::vector<std::string> LocalCore::output_lines() const {
    std::lock_guard guard(m_lock);
    return m_lines;
}

// The condition is tested before the first wait, so lines that came earlier count too. Each test
// scans from the oldest line, and when output ends without a match the result stays empty.
std::string LocalCore::wait_for_output(std::string_view part, double timeout_s) const {
    std::unique_lock lock(m_lock);
    std::string found;
    auto has_it = [&] {
        for (const auto& line : m_lines)
            if (line.find(part) != std::string::npos) {
                found = line;
                return true;
            }
        return m_output_ended;
    };
    m_line_added.wait_for(lock, std::chrono::duration<double>(timeout_s), has_it);
    return found;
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

// Works on one snapshot of the log, fetched by a single post; received_paths builds on it.
std::vector<LoggedRequest> LocalCore::received() const {
    std::string log = post("/test/log");
    std::vector<LoggedRequest> out;
    for (const auto& item : json_texts(log, "requests"))
        out.push_back({json_text(item, "path"), json_text(item, "body"), static_cast<long>(json_int(item, "status"))});
    return out;
}

void LocalCore::clear_log() const { post("/test/clear_log"); }

void LocalCore::force(std::string_view path, int status, std::string_view body, bool always) const {
    post("/test/force", "{" + json_pair("path", path) + ",\"status\":" + int_to_text(status) + ","
                            + json_pair("body", body) + ",\"always\":" + (always ? "true" : "false") + "}");
}

// Renames the reply's device_id and device_secret to the shorter names of the stored record.
std::string LocalCore::device_record(std::string_view email) const {
    std::string device = post("/test/device", "{" + json_pair("email", email) + "}");
    return "{" + json_pair("id", json_text(device, "device_id")) + "," + json_pair("secret", json_text(device, "device_secret"))
         + "," + json_pair("email", json_text(device, "email")) + "}";
}

std::string LocalCore::last_code() const { return post("/test/last_code"); }

void LocalCore::set_next_code(std::string_view code) const {
    post("/test/next_code", "{" + json_pair("code", code) + "}");
}

void LocalCore::accept_terms(std::string_view email) const {
    post("/test/terms_accept", "{" + json_pair("email", email) + "}");
}

void LocalCore::accept_publish_license(std::string_view email) const {
    post("/test/publish_license_accept", "{" + json_pair("email", email) + "}");
}

void LocalCore::set_studio_version(std::string_view version) const {
    post("/test/studio_version", "{" + json_pair("studio", version) + "}");
}

void LocalCore::set_notice(std::string_view version, std::string_view title, std::string_view text,
                           std::string_view prompt) const {
    post("/test/notice", "{" + json_pair("version", version) + "," + json_pair("title", title) + ","
                             + json_pair("text", text) + "," + json_pair("prompt", prompt) + "}");
}

void LocalCore::clear_notice() const { post("/test/notice", "{}"); }

void LocalCore::add_advance(std::string_view email, std::string_view title, std::string_view version) const {
    post("/test/advance", "{" + json_pair("email", email) + "," + json_pair("title", title) + ","
                              + json_pair("version", version) + "}");
}

void LocalCore::set_role(std::string_view email, std::string_view role) const {
    post("/test/role", "{" + json_pair("email", email) + "," + json_pair("role", role) + "}");
}

void LocalCore::set_studio_apps(std::string_view apps_json) const {
    // apps_json goes in unquoted, so it must itself be valid JSON.
    post("/test/studio_apps", "{\"apps\":" + std::string(apps_json) + "}");
}

LocalCore& process_local_core() {
    // The initializer of a function's static runs once, even with several threads calling. The
    // variables are set inside it, so the call must come before any code that reads and keeps the
    // Core's address.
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

// The zeroed address has port 0, so bind picks a free port and getsockname reads it back. The
// socket never listens, and closing it frees the port, so another process could take it later.
std::string closed_loopback_url() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("can't find a free loopback port");
    close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

bool in_child_without_core(const char* flag, const char* filter) {
    if (std::getenv(flag))
        return true;
    // /proc/self/exe is the running test binary itself, whatever path it was started by. The flag
    // in its environment makes the child return true above instead of starting another child.
    ChildResult child = run_child({"/proc/self/exe", std::string("--gtest_filter=") + filter},
                                  {{flag, "1"}, {"TARQ_CORE_URL", closed_loopback_url()}});
    EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
    // The exit code alone isn't enough: by default a filter that matches no test, or a test that
    // was skipped, also ends with 0.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    return false;
}

} // namespace tarq::testing
