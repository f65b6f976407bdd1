// A child program for the runtime's tests of what lasts beyond one process or needs one of its
// own: the run folder's life, running out of file descriptors, and writes the system would end the
// process for (past a file-size limit, into a pipe nobody reads), HTTP with whatever libcurl the
// library path offers. RUNTIME_PROBE picks the scenario.
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/listen.h"
#include "runtime/platform/fs.h"
#include "runtime/run_folder.h"
#include "runtime/url.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

const char* tarq_program_name() { return "studio"; }

namespace {

std::size_t temp_entries() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tarq::temp_folder()))
        ++count;
    return count;
}

// Whether another open of the marker can take its lock (separate opens conflict even in one process).
bool marker_free(const std::string& folder) {
    int fd = open((folder + "/.tarq-run").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// Makes the folder, reports it, and ends without the exit steps, as a killed run would.
void make_and_leave() {
    try {
        tarq::temp_file("a/b");
    } catch (const tarq::Failure& failure) {
        std::cout << "refused: " << failure.message() << "\n";
    }
    std::cout << "entries before: " << temp_entries() << "\n";
    std::string path = tarq::temp_file("program.zip");
    std::string again = tarq::temp_file("program.zip");
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::cout << "pid: " << getpid() << "\n"
              << "path: " << path << "\n"
              << "same: " << (path == again ? "yes" : "no") << "\n"
              << "marker locked: " << (marker_free(folder) ? "no" : "yes") << "\n";
    for (const char* name : {"...", ".hidden", "a b", "\xC3\xBC.txt"})
        std::cout << "plain: " << tarq::temp_file(name) << "\n";
    std::cout.flush();
    std::_Exit(0);
}

void make_and_remove() {
    std::string path = tarq::temp_file("program.zip");
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("zip", file);
    std::fclose(file);
    std::string folder = std::filesystem::path(path).parent_path().string();
    tarq::run_folder_remove();
    std::cout << "exists after remove: " << (std::filesystem::exists(folder) ? "yes" : "no") << "\n";
    // Only the first removal acts: a marked folder of the same name made since stays.
    std::filesystem::create_directory(folder);
    std::fclose(std::fopen((folder + "/.tarq-run").c_str(), "w"));
    tarq::run_folder_remove();
    std::cout << "exists after second remove: " << (std::filesystem::exists(folder) ? "yes" : "no") << "\n";
    std::filesystem::remove_all(folder);
}

// The folder cannot be made: every call fails, and nothing is tried again.
void make_where_impossible() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            tarq::temp_file("program.zip");
            std::cout << "made\n";
        } catch (const tarq::Failure& failure) {
            std::cout << failure.message() << "\n";
        }
    }
}

void remove_without_folder() {
    tarq::run_folder_remove();
    std::cout << "entries: " << temp_entries() << "\n";
}

// Every descriptor taken: the listener cannot get a socket.
void listen_without_descriptors() {
    int lowest_free = dup(0);
    close(lowest_free);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    setrlimit(RLIMIT_NOFILE, &limit);
    try {
        tarq::listen_once();
        std::cout << "opened\n";
    } catch (const tarq::Failure& failure) {
        std::cout << failure.message() << "\n";
    }
}

// Past a file-size limit and into a pipe without a reader: each write fails with a message, and the
// program goes on.
void write_where_signals_would_end_it() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string path = std::string(std::getenv("PROBE_FILE"));
    std::cout << "file: " << tarq::try_file_write(path, std::string(10000, 'x')) << "\n";
    int ends[2];
    if (pipe(ends) == 0) {
        close(ends[0]);
        std::cout << "pipe: " << tarq::fd_write_all(ends[1], "bytes") << "\n";
        close(ends[1]);
    }
    std::cout << "still running\n";
}

// "http": a request to the address in PROBE_URL, then "status N", the body and "same origin 0|1"
// for two addresses of one origin.
void send_request() {
    const char* url = std::getenv("PROBE_URL");
    tarq::HttpReply reply = tarq::http_send(url ? url : "", "{}", {});
    std::cout << "status " << reply.status << "\n" << reply.body << "\n";
    std::cout << "same origin " << tarq::url_same_origin("http://127.0.0.1:1/a", "http://127.0.0.1:1/b") << "\n";
}

} // namespace

void tarq_main() {
    const char* probe = std::getenv("RUNTIME_PROBE");
    std::string scenario = probe ? probe : "";
    if (scenario == "leave")
        make_and_leave();
    else if (scenario == "remove")
        make_and_remove();
    else if (scenario == "impossible")
        make_where_impossible();
    else if (scenario == "remove-none")
        remove_without_folder();
    else if (scenario == "listen-no-fds")
        listen_without_descriptors();
    else if (scenario == "write-past-limits")
        write_where_signals_would_end_it();
    else if (scenario == "http")
        send_request();
    else
        std::cout << "unknown scenario\n";
}
