// A program for terminal tests. It puts its terminal into raw mode, prints a sample of colours (four
// cells on red, a space, four inverse cells) and RECORDER_LINES numbered lines, turns bracketed paste
// on, says "ready", and then writes every byte it reads as two hex digits to the file RECORDER_OUT.
// A Ctrl+D (04) is recorded and ends it. With RECORDER_FLOOD set it prints numbered lines as fast as
// the terminal takes them whenever there is nothing to read.
#include "runtime/entry.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

void say(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(1, text.data() + done, text.size() - done);
        if (wrote <= 0)
            std::_Exit(3);
        done += std::size_t(wrote);
    }
}

} // namespace

void tarq_main() {
    const char* path = std::getenv("RECORDER_OUT");
    if (!path)
        std::_Exit(2);
    int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        std::_Exit(2);
    termios mode{};
    if (::tcgetattr(0, &mode) != 0)
        std::_Exit(2);
    ::cfmakeraw(&mode);
    if (::tcsetattr(0, TCSANOW, &mode) != 0)
        std::_Exit(2);

    say("\x1b[41m    \x1b[0m \x1b[7m    \x1b[0m\r\n");
    const char* lines = std::getenv("RECORDER_LINES");
    for (int i = 1, n = lines ? std::atoi(lines) : 0; i <= n; ++i)
        say("line " + std::to_string(i) + "\r\n");
    say("\x1b[?2004hready\r\n");

    const bool flood = std::getenv("RECORDER_FLOOD") != nullptr;
    std::string lines_out;
    unsigned char buffer[4096];
    for (long line = 1;;) {
        pollfd in{0, POLLIN, 0};
        if (flood && ::poll(&in, 1, 0) == 0) {
            lines_out.clear();
            while (lines_out.size() < 8192)
                lines_out += "flood " + std::to_string(line++) + "\r\n";
            say(lines_out);
            continue;
        }
        ssize_t got = ::read(0, buffer, sizeof buffer);
        if (got <= 0)
            std::_Exit(1);
        std::string hex;
        bool end = false;
        for (ssize_t i = 0; i < got; ++i) {
            hex.push_back("0123456789abcdef"[buffer[i] >> 4]);
            hex.push_back("0123456789abcdef"[buffer[i] & 15]);
            end = end || buffer[i] == 0x04;
        }
        if (::write(out, hex.data(), hex.size()) != ssize_t(hex.size()))
            std::_Exit(3);
        if (end) {
            ::close(out);
            return;
        }
    }
}
