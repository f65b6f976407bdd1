// Stands in for xdg-open in tests: put first on PATH under that name, it appends each invocation's
// arguments, joined by tabs, as one line to the file TARQ_OPENER_LOG. With TARQ_OPENER_FACTS set it
// also appends how it was started: whether it leads its own session and where its streams point.
// With TARQ_OPENER_PAGES set it then fetches the URL as a browser would (GET, following redirects
// to any host and port) and appends the final page there as one JSON line {"status","url","body"}.
#include "runtime/entry.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/utf8.h"

#include <curl/curl.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void append_line(const char* path, const std::string& line) {
    // One write on an O_APPEND file, so lines of openers started at once never interleave.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        std::_Exit(2);
    std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::_Exit(2);
    ::close(fd);
}

// The arguments after the program name, from /proc (the runtime's entry takes none).
std::string arguments() {
    int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    std::string all;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    std::string joined;
    std::size_t at = all.find('\0');
    bool first = true;
    while (at != std::string::npos && at + 1 < all.size()) {
        std::size_t end = all.find('\0', at + 1);
        joined += (first ? "" : "\t") + all.substr(at + 1, end - at - 1);
        first = false;
        at = end;
    }
    return joined;
}

bool is_dev_null(int fd) {
    struct stat stream, null;
    return ::fstat(fd, &stream) == 0 && ::stat("/dev/null", &null) == 0 && stream.st_rdev == null.st_rdev
        && S_ISCHR(stream.st_mode);
}

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The first argument fetched to the end of its redirects; status 0 and the error as the body when
// no answer came.
std::string followed_page(const std::string& url) {
    std::string body;
    long status = 0;
    char* final_url = nullptr;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &final_url);
    } else {
        body = curl_easy_strerror(result);
    }
    std::string line = "{\"status\":" + tarq::int_to_text(status) + "," + tarq::json_pair("url", final_url ? final_url : "")
                     + "," + tarq::json_pair("body", tarq::utf8_lossy(body)) + "}";
    curl_easy_cleanup(curl);
    return line;
}

} // namespace

void tarq_main() {
    const char* log = std::getenv("TARQ_OPENER_LOG");
    if (!log || !*log)
        std::_Exit(2);
    if (const char* facts = std::getenv("TARQ_OPENER_FACTS"); facts && *facts) {
        std::string line = ::getsid(0) == ::getpid() ? "own-session" : "caller-session";
        for (int fd = 0; fd <= 2; ++fd)
            line += is_dev_null(fd) ? " null" : " other";
        append_line(facts, line);
    }
    std::string url = arguments();
    append_line(log, url);
    if (const char* pages = std::getenv("TARQ_OPENER_PAGES"); pages && *pages)
        append_line(pages, followed_page(url.substr(0, url.find('\t'))));
}
