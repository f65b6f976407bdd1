#pragma once
// A real HTTP server on 127.0.0.1 for tests: a free port, handlers by method and path, and a record of
// every request with its headers and body. Optionally TLS with a throwaway self-signed certificate.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarq::testing {

struct TestRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // path and query as sent
    std::string body;
    // The headers as received: grouped by name, in received order within one name.
    std::vector<std::pair<std::string, std::string>> headers;

    // Every value of the header (name in any letter case), in received order.
    std::vector<std::string> values(std::string_view name) const;
    // The first value, or nothing when the header was not sent.
    std::optional<std::string> header(std::string_view name) const;
};

struct TestReply {
    TestReply(int status_code = 200, std::string body_text = {}, std::string type = "application/json",
              std::vector<std::pair<std::string, std::string>> header_list = {})
        : status(status_code), body(std::move(body_text)), content_type(std::move(type)),
          headers(std::move(header_list)) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool gzip = false; // sends the body gzip-compressed, with "Content-Encoding: gzip"
    // Announces the whole body's length, sends only this many bytes of it, then drops the connection.
    std::optional<std::size_t> drop_after;
    // Sends the body a byte at a time with this pause before each byte after the first (a trickle).
    std::chrono::milliseconds byte_pause{0};
};

using TestHandler = std::function<TestReply(const TestRequest&)>;

enum class TestTls { None, SelfSigned };

// Bodies are sent exactly as the handler gives them (never compressed on the server's own initiative),
// except that for a request with a Range header httplib sends only the asked-for bytes of a 200 reply.
// Headers with an empty value are not recorded (httplib's parser drops them).
// Requests without a handler get 404 and are recorded like any other.
class TestServer {
  public:
    explicit TestServer(TestTls tls = TestTls::None);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Answers requests with this method and exact path; may be called while the server runs.
    void on(std::string method, std::string path, TestHandler handler);
    void on_post(std::string path, TestHandler handler) { on("POST", std::move(path), std::move(handler)); }

    int port() const;
    // "http://127.0.0.1:<port>" ("https" with TLS) followed by the path.
    std::string url(std::string_view path = "/") const;
    // Copies of the requests received so far, in arrival order.
    std::vector<TestRequest> requests() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The bytes in gzip form.
std::string gzip_compress(std::string_view bytes);

} // namespace tarq::testing
