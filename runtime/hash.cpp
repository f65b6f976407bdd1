// SHA-256 and HMAC through OpenSSL, random bytes from getrandom(2), hex and base64.
#include "runtime/hash.h"

#include "runtime/failure.h"
#include "runtime/platform/os_error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <sys/random.h>
#include <unistd.h>

namespace tarq {
namespace {

// A background job may still be signing a request when the process ends, and OpenSSL's exit
// handler frees the locks its digests take. So the exit first waits for the hashing under way (a
// few microseconds), and a thread that starts hashing after that sleeps until the process is gone.
std::mutex s_hashing_lock;
std::condition_variable s_hashing_done;
int s_hashing = 0;
bool s_exiting = false;

void hashing_ends_before_exit() {
    std::unique_lock lock(s_hashing_lock);
    s_exiting = true;
    s_hashing_done.wait(lock, [] { return s_hashing == 0; });
}

// Registered after OpenSSL's own handler, so it runs before it.
[[maybe_unused]] const bool s_exit_waits_for_hashing = std::atexit(hashing_ends_before_exit) == 0;

class Hashing {
public:
    Hashing() {
        std::unique_lock lock(s_hashing_lock);
        if (s_exiting) {
            lock.unlock();
            for (;;)
                pause();
        }
        ++s_hashing;
    }
    ~Hashing() {
        std::lock_guard lock(s_hashing_lock);
        if (--s_hashing == 0)
            s_hashing_done.notify_all();
    }
    Hashing(const Hashing&) = delete;
    Hashing& operator=(const Hashing&) = delete;
};

// Pairs are taken at fixed offsets, so one bad pair drops only itself and never shifts the rest.
Bytes key_from_hex(std::string_view key_hex) {
    Bytes key;
    key.reserve(key_hex.size() / 2);
    for (std::size_t i = 0; i + 1 < key_hex.size(); i += 2) {
        int high = hex_digit_value(key_hex[i]);
        int low = hex_digit_value(key_hex[i + 1]);
        if (high >= 0 && low >= 0)
            key.push_back(char(high * 16 + low));
    }
    return key;
}

} // namespace

Bytes sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Hashing hashing;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc(); // OpenSSL fails here only when it cannot allocate
    return Bytes(reinterpret_cast<const char*>(digest), length);
}

Text sha256_hex(std::string_view text) {
    return hex_lower(sha256(text));
}

Text hmac_sha256_hex(std::string_view key_hex, std::string_view message) {
    Bytes key = key_from_hex(key_hex);
    if (key.size() > 64) {
        // What HMAC does with a long key anyway; done here so the length always fits OpenSSL's int.
        Bytes hashed = sha256(key);
        OPENSSL_cleanse(key.data(), key.size());
        key = std::move(hashed);
    }
    static const unsigned char no_key = 0; // OpenSSL wants a non-null pointer even for the empty key
    const void* key_data = key.empty() ? static_cast<const void*>(&no_key) : key.data();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Hashing hashing;
    auto* done = HMAC(EVP_sha256(), key_data, int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
                      message.size(), mac, &length);
    OPENSSL_cleanse(key.data(), key.size());
    if (!done)
        throw std::bad_alloc();
    return hex_lower(std::string_view(reinterpret_cast<const char*>(mac), length));
}

Bytes random_bytes(std::size_t n, std::source_location loc) {
    Bytes out(n, '\0');
    std::size_t filled = 0;
    while (filled < n) {
        // The kernel may hand out fewer bytes than asked (large requests, signals); keep going.
        ssize_t got = getrandom(out.data() + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("secure random numbers unavailable: " + os_error_text(errno), loc);
        }
        filled += std::size_t(got);
    }
    return out;
}

Text random_hex(std::source_location loc) {
    return hex_lower(random_bytes(16, loc));
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = digits[byte >> 4];
        out[2 * i + 1] = digits[byte & 0x0F];
    }
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string base64_encode(Base64 variant, std::string_view bytes) {
    const char* alphabet = variant == Base64::Standard
                               ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                               : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16
                              | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 63]);
        out.push_back(alphabet[(group >> 6) & 63]);
        out.push_back(alphabet[group & 63]);
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out.push_back(alphabet[group >> 18]);
        out.push_back(alphabet[(group >> 12) & 63]);
        if (rest == 2)
            out.push_back(alphabet[(group >> 6) & 63]);
        if (variant == Base64::Standard)
            out.append(rest == 1 ? "==" : "=");
    }
    return out;
}

} // namespace tarq
