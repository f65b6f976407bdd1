// Loads libcurl with dlopen the first time HTTP or URL parsing needs it.
#include "runtime/curl_library.h"

#include <dlfcn.h>

#include <optional>

namespace tarq {
namespace {

// The soname of the libcurl 4 ABI the headers describe; the runtime package (libcurl4) installs it.
constexpr const char* s_soname = "libcurl.so.4";

// Exactly one side is filled: either `library` holds a complete table and `error` is empty, or
// `library` is empty and `error` says which step failed.
struct Loaded {
    std::optional<CurlLibrary> library;
    std::string error;
};

// Keeps just the first missing name, so load() can run all its lookups in a row and test `missing`
// once at the end.
template <typename Function>
bool find(void* handle, const char* name, Function& out, std::string& missing) {
    out = reinterpret_cast<Function>(dlsym(handle, name));
    if (!out && missing.empty())
        missing = name;
    return out != nullptr;
}

Loaded load() {
    Loaded loaded;
    // Never closed: libcurl keeps global state until the process ends.
    void* handle = dlopen(s_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() may return null, and building a string from null is undefined, so the soname
        // stands in as the reason.
        const char* reason = dlerror();
        loaded.error = std::string("libcurl could not be loaded (") + (reason ? reason : s_soname) + ")";
        return loaded;
    }
    CurlLibrary curl{};
    std::string missing;
    find(handle, "curl_easy_init", curl.easy_init, missing);
    find(handle, "curl_easy_setopt", curl.easy_setopt, missing);
    find(handle, "curl_easy_perform", curl.easy_perform, missing);
    find(handle, "curl_easy_getinfo", curl.easy_getinfo, missing);
    find(handle, "curl_easy_cleanup", curl.easy_cleanup, missing);
    find(handle, "curl_easy_strerror", curl.easy_strerror, missing);
    find(handle, "curl_slist_append", curl.slist_append, missing);
    find(handle, "curl_slist_free_all", curl.slist_free_all, missing);
    find(handle, "curl_url", curl.url, missing);
    find(handle, "curl_url_cleanup", curl.url_cleanup, missing);
    find(handle, "curl_url_get", curl.url_get, missing);
    find(handle, "curl_url_set", curl.url_set, missing);
    find(handle, "curl_free", curl.free, missing);
    // Looked up into a local instead of the table, since setting up libcurl happens once, here.
    auto global_init = reinterpret_cast<decltype(&::curl_global_init)>(dlsym(handle, "curl_global_init"));
    if (!global_init && missing.empty())
        missing = "curl_global_init";
    // One absent function rejects the whole library, so holders of a table can call its pointers
    // without null checks. The test must also come before global_init is called, which could be
    // null itself.
    if (!missing.empty()) {
        loaded.error = std::string("libcurl could not be loaded (") + s_soname + " has no " + missing + ")";
        return loaded;
    }
    if (CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        loaded.error = "libcurl could not be set up (" + std::string(curl.easy_strerror(code)) + ")";
        return loaded;
    }
    loaded.library = curl;
    return loaded;
}

} // namespace

const CurlLibrary* curl_library(std::string* error) {
    // Initialised once, by whichever thread comes first; the others wait for it.
    static const Loaded s_loaded = load();
    // On success `error` is left untouched, so callers should judge by the returned pointer, which
    // points into the static and is the same for every caller.
    if (!s_loaded.library && error)
        *error = s_loaded.error;
    return s_loaded.library ? &*s_loaded.library : nullptr;
}

CurlClient curl_client() {
    CurlClient client;
    std::string not_loaded;
    client.lib = curl_library(&not_loaded);
    if (!client.lib) {
        client.failure = "the HTTP client could not be set up (" + not_loaded + ")";
        return client;
    }
    // The handle's default deleter is a null pointer, so the cleanup function has to be assigned
    // together with the handle. If easy_init gives null, unique_ptr does not call the deleter.
    client.handle = {client.lib->easy_init(), client.lib->easy_cleanup};
    if (!client.handle)
        client.failure = "the HTTP client could not be set up";
    return client;
}

} // namespace tarq
