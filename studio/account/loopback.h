#pragma once
// The sign-in listener's requests: connections to the runtime's loopback slot (runtime/listen.h),
// read across frames without ever waiting, and answered once the caller has looked at them.
// Main thread only.
#include "runtime/text.h"

#include <optional>
#include <string_view>

namespace studio {

// One request that reached the listener: its target and the connection it came on, which closes
// when the request goes (unanswered unless answer() was called).
class LoopbackRequest {
public:
    LoopbackRequest(int connection, tarq::Text target) : m_connection(connection), m_target(std::move(target)) {}
    LoopbackRequest(LoopbackRequest&& other) noexcept;
    LoopbackRequest& operator=(LoopbackRequest&& other) noexcept;
    ~LoopbackRequest();

    // The second word of the request line: path and query as the browser sent them.
    const tarq::Text& target() const { return m_target; }
    // Answers 200 with the HTML page and closes the connection; a failed write is ignored.
    void answer(std::string_view page);

private:
    int m_connection;
    tarq::Text m_target;
};

// The response listen_poll's caller writes: status line, headers (Content-Length in bytes) and page.
tarq::Text loopback_answer(std::string_view page);

// Takes what has arrived on the listener without waiting and hands over the first request whose
// line is complete and names a target; nothing when none has (yet). A connection whose first line
// is not valid UTF-8, names no target, asks for "/favicon…", runs past 8 KiB or has not come whole
// within 2 s of its accept is closed unanswered; the listener stays. Nothing when the slot is empty.
std::optional<LoopbackRequest> listen_poll();
// Closes the listener (listen_close) and every connection still being read.
void listen_stop();

} // namespace studio
