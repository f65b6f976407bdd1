#pragma once
// libcurl, loaded on first use instead of at start: a program that never speaks HTTP does not map it
// and the two dozen libraries it brings. The header is only for libcurl's types and constants.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace tarq {

// The libcurl functions the runtime and Studio call, with libcurl's own signatures.
struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_free) free;
};

// The library, loaded and set up (curl_global_init) by the first call; null when it cannot be, with
// the reason in `error` when given ("libcurl could not be loaded (...)"). Later calls give the same
// answer. Any thread.
const CurlLibrary* curl_library(std::string* error = nullptr);

// A fresh easy handle for one transfer, with the library it came from; without one (`handle` null),
// `failure` says why, from "the HTTP client could not be set up". Any thread.
struct CurlClient {
    const CurlLibrary* lib = nullptr;
    std::unique_ptr<CURL, decltype(CurlLibrary::easy_cleanup)> handle{nullptr, nullptr};
    std::string failure;
};
CurlClient curl_client();

} // namespace tarq
