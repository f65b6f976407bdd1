#pragma once
// A plain TCP client on 127.0.0.1 for the sign-in listener's tests: sends bytes as a browser (or
// anything else local) would, and reads what comes back until the listener closes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarq::testing {

class RawClient {
public:
    // Connects at once; connected() tells whether it worked, and error() the errno when not.
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    int error() const { return m_error; }
    void send(std::string_view bytes) const;
    // Ends the sending side: the listener reads the end of the stream.
    void finish() const;
    // Everything received until the peer closed, or nothing when it is still open after timeout_s
    // (0: open right now).
    std::optional<std::string> read_to_close(double timeout_s) const;

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace tarq::testing
