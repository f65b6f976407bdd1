// tarq-localcore [--port N] [--data DIR]: serves the local Core until it is stopped.
// Its first line on standard output names the address it listens on. Bad arguments and an unusable
// data folder end it at once with exit code 2.
#include "localcore/server.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: tarq-localcore [--port N] [--data DIR]\n");
    return 2;
}

// 0 (any free port) or 1-65535, in plain decimal digits.
bool read_port(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

} // namespace

int main(int argc, char** argv) {
    localcore::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            std::string value = argv[++i];
            if (!read_port(value, options.port)) {
                std::fprintf(stderr, "tarq-localcore: --port takes 0 (any free port) or 1-65535, not \"%s\"\n",
                             value.c_str());
                return 2;
            }
        } else if (arg == "--data" && i + 1 < argc) {
            options.data_dir = argv[++i];
            if (options.data_dir.empty()) {
                std::fprintf(stderr, "tarq-localcore: --data needs a folder\n");
                return 2;
            }
        } else {
            return usage();
        }
    }
    // A reader of our output that went away, or a full file system, must fail a write, not end us.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    // While the records are read, SIGINT and SIGTERM keep their default and end the Core at once.
    localcore::Server server(options);
    if (!server.data_error().empty()) {
        std::fprintf(stderr, "tarq-localcore: %s\n", server.data_error().c_str());
        return 2;
    }
    // Blocked before the serving threads start, so they inherit it and only sigwait below takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int port = server.start();
    if (port < 0) {
        std::fprintf(stderr, "tarq-localcore: can't listen on 127.0.0.1:%d: %s\n", options.port, std::strerror(errno));
        return 1;
    }
    std::printf("tarq-localcore listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
