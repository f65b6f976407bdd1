// The loopback test server over cpp-httplib.
#include "tests/support/test_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarq::testing {
namespace {

// Runs an httplib server on loopback in a thread of its own and answers from a table of handlers
// keyed by method and path. Impl::dispatch records a request, looks up its handler and hands the
// reply to Impl::send. One mutex guards the table and the record, which the test's thread and the
// server's threads share; handlers run outside it. The constructor waits for the server loop to
// run, and the destructor stops and joins it, so whatever a handler captures by reference must
// outlive the server.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// httplib files the peer's addresses among the headers; they were never sent.
bool is_added_by_server(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Makes a new key and certificate at each call, held in memory only.
std::unique_ptr<httplib::Server> make_tls_server() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw std::runtime_error("can't make a test certificate");
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago, so that a small clock difference doesn't make it "not yet valid",
    // until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    // The signature covers the fields set above, so it has to come last. Issuer and subject are
    // the same name and the key is the certificate's own, which makes it self-signed.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("can't sign the test certificate");
    auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get()); // takes its own references
    if (!server->is_valid())
        throw std::runtime_error("can't start the TLS test server");
    return server;
}

} // namespace

std::vector<std::string> TestRequest::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name))
            out.push_back(value);
    return out;
}

std::optional<std::string> TestRequest::header(std::string_view name) const {
    auto all = values(name);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

// port and tls are set before the thread starts and don't change afterwards, so they are read
// without the lock.
struct TestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    mutable std::mutex lock;
    std::map<std::pair<std::string, std::string>, TestHandler> handlers;
    std::vector<TestRequest> received;

    void dispatch(const httplib::Request& req, httplib::Response& res) {
        TestRequest request{req.method, req.path, req.target, req.body, {}};
        for (const auto& [name, value] : req.headers)
            if (!is_added_by_server(name))
                request.headers.emplace_back(name, value);
        // The handler is copied under the lock and called after its release, so it may itself call
        // on() or requests(), and a slow one doesn't hold up other requests.
        TestHandler handler;
        {
            std::lock_guard guard(lock);
            // Recorded before the reply goes out: a client that has its answer will find its
            // request in requests().
            received.push_back(request);
            auto found = handlers.find({req.method, req.path});
            if (found != handlers.end())
                handler = found->second;
        }
        TestReply reply = handler ? handler(request) : TestReply{404, R"({"error":"not found"})"};
        send(reply, res);
    }

    static void send(const TestReply& reply, httplib::Response& res) {
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        // httplib calls the provider after this function has returned, so the lambda shares
        // ownership of the body. With gzip, drop_after counts compressed bytes.
        auto body = std::make_shared<std::string>(reply.gzip ? gzip_compress(reply.body) : reply.body);
        if (reply.gzip)
            res.set_header("Content-Encoding", "gzip");
        // An empty body goes out without the provider, so drop_after and byte_pause have no effect
        // on it.
        if (body->empty()) {
            res.set_content("", reply.content_type);
            return;
        }
        // A content provider keeps httplib from compressing on its own and lets a body stop short.
        std::size_t sent_bytes = reply.drop_after ? std::min(*reply.drop_after, body->size()) : body->size();
        const auto pause = reply.byte_pause;
        // The full size is announced even when less is sent. With a 10-byte body and drop_after 4,
        // the first call writes min(10, 4) = 4 bytes; the next comes with offset 4 and returns
        // false.
        res.set_content_provider(body->size(), reply.content_type,
                                 [body, sent_bytes, pause](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (offset >= sent_bytes)
                                         return false; // drops the connection mid-body
                                     std::size_t n = std::min(length, sent_bytes - offset);
                                     if (pause.count() > 0) {
                                         if (offset > 0)
                                             std::this_thread::sleep_for(pause);
                                         // One byte a call makes httplib come back with the next
                                         // offset: 3 bytes with a 50 ms pause take about 100 ms.
                                         n = 1;
                                     }
                                     return sink.write(body->data() + offset, n);
                                 });
    }
};

TestServer::TestServer(TestTls tls) : m_impl(std::make_unique<Impl>()) {
    auto& impl = *m_impl;
    impl.tls = tls == TestTls::SelfSigned;
    impl.server = impl.tls ? make_tls_server() : std::make_unique<httplib::Server>();
    // An idle kept-alive connection is given up after a second.
    impl.server->set_keep_alive_timeout(1);
    auto route = [&impl](const httplib::Request& req, httplib::Response& res) { impl.dispatch(req, res); };
    // The patterns match every path, so that dispatch alone decides by exact path and requests
    // without a handler are recorded too.
    impl.server->Get(".*", route);
    impl.server->Post(".*", route);
    impl.server->Put(".*", route);
    impl.server->Patch(".*", route);
    impl.server->Delete(".*", route);
    impl.server->Options(".*", route);
    // Binding before the thread starts makes the port known to port() and url() once the
    // constructor returns.
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0)
        throw std::runtime_error("can't bind the test server");
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    // stop() only ends a server whose loop has started; wait for it so the destructor never hangs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!impl.server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    m_impl->server->stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

// A second call for the same method and path replaces the handler; a request already being
// answered finishes with its copy of the old one.
void TestServer::on(std::string method, std::string path, TestHandler handler) {
    std::lock_guard guard(m_impl->lock);
    m_impl->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

int TestServer::port() const {
    return m_impl->port;
}

// The path is appended as it is, so it must bring its own leading slash.
std::string TestServer::url(std::string_view path) const {
    return std::string(m_impl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_impl->port)
           + std::string(path);
}

std::vector<TestRequest> TestServer::requests() const {
    std::lock_guard guard(m_impl->lock);
    return m_impl->received;
}

std::string gzip_compress(std::string_view bytes) {
    z_stream stream{};
    // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its
    // own.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Sized by deflateBound so that a single deflate call can finish; total_out then cuts off the
    // spare bytes.
    std::string out(deflateBound(&stream, uLong(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so the stream is freed on failure too.
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

} // namespace tarq::testing
