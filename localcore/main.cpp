// tarq-localcore [--port N] [--data DIR]: serves the local Core until it is stopped.
// Its first line on standard output names the address it listens on.
#include "localcore/server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    localcore::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (arg == "--data" && i + 1 < argc) {
            options.data_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: tarq-localcore [--port N] [--data DIR]\n");
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Sign-in codes are printed on standard output; a reader that went away must not end the Core.
    std::signal(SIGPIPE, SIG_IGN);

    localcore::Server server(options);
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
