// The secret store: the Secret Service through libsecret, per-key fallback files, the per-run cache.
// Sections: entries · the Secret Service · fallback files · the store
#include "runtime/secrets.h"

#include "runtime/failure.h"
#include "runtime/platform/fs.h"
#include "runtime/utf8.h"

#include <libsecret/secret.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tarq {
namespace {

namespace fs = std::filesystem;

// ---- entries ----

constexpr std::size_t s_max_key_bytes = 513;
constexpr std::size_t s_max_value_utf16_bytes = 2560;

// What the Secret Service entry of a key is made of. Keys must be valid UTF-8 without NUL: D-Bus
// strings cannot carry anything else.
struct SecretEntry {
    std::string key;
    std::string label;
};

std::optional<SecretEntry> keychain_entry(std::string_view key) {
    if (key.size() > s_max_key_bytes || !utf8_valid(key) || key.find('\0') != std::string_view::npos)
        return std::nullopt;
    return SecretEntry{std::string(key), std::string(key) + ".Tarq"};
}

// The same size limit everywhere the store runs: at most 2,560 bytes as UTF-16; longer values go
// to the fallback file.
bool fits_entry(std::string_view value) {
    std::size_t bytes = 0;
    std::size_t at = 0;
    while (at < value.size())
        bytes += utf8_next(value, at) >= 0x10000 ? 4 : 2;
    return bytes <= s_max_value_utf16_bytes;
}

// ---- the Secret Service ----

// A first contact that takes longer than this means the service hangs; it is then left alone.
constexpr auto s_service_timeout = std::chrono::seconds(3);

enum class Service { Unknown, On, Off };

std::mutex s_mutex;  // the cache and the service state; never held across a call of the service
Service s_service = Service::Unknown;
std::map<std::string, std::string, std::less<>> s_cache;

const SecretSchema* schema() {
    static const SecretSchema s_schema = [] {
        SecretSchema s{};
        s.name = "org.tarq.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &s_schema;
}

struct Answer {
    enum Kind { Refused, Absent, Done } kind = Refused;
    std::string value;
};

Answer refused_by(GError* error) {
    g_clear_error(&error);
    return {};
}

void turn_service_off() {
    std::lock_guard lock(s_mutex);
    s_service = Service::Off;
}

// Runs one call of the service on a thread of its own and waits a short while for it. A call that
// does not come back in time turns the service off for the run and reads as refused; its thread is
// left to finish (or hang) on its own, holding only its own copies.
Answer ask_service(std::function<Answer()> call) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        Answer answer;
    };
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, call = std::move(call)] {
            Answer answer = call();
            std::lock_guard lock(pending->mutex);
            pending->answer = std::move(answer);
            pending->done = true;
            pending->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {};
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->done_cv.wait_for(lock, s_service_timeout, [&] { return pending->done; })) {
        lock.unlock();
        turn_service_off();
        return {};
    }
    return pending->answer;
}

bool session_bus_exists() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    // Without an address GLib would try to start a bus of its own; only a bus that runs counts.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return runtime && *runtime && stat((fs::path(runtime) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool probe_service() {
    if (const char* setting = std::getenv("TARQ_SECRET_SERVICE"); setting && std::string_view(setting) == "off")
        return false;
    if (!session_bus_exists())
        return false;
    Answer answer = ask_service([] {
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service)
            return refused_by(error);
        g_object_unref(service);
        return Answer{Answer::Done, {}};
    });
    return answer.kind == Answer::Done;
}

// Whether to ask the service at all: probed on first need, then fixed for the run.
bool service_usable() {
    {
        std::lock_guard lock(s_mutex);
        if (s_service != Service::Unknown)
            return s_service == Service::On;
    }
    bool on = probe_service();
    std::lock_guard lock(s_mutex);
    if (s_service == Service::Unknown)
        s_service = on ? Service::On : Service::Off;
    return s_service == Service::On;
}

Answer service_lookup(const SecretEntry& entry) {
    return ask_service([key = entry.key] {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", "Tarq", "key",
                                                                key.c_str(), static_cast<char*>(nullptr));
        if (error)
            return refused_by(error);
        if (!value)
            return Answer{Answer::Absent, {}};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        Answer answer{Answer::Done, std::string(bytes, length)};
        secret_value_unref(value);
        return answer;
    });
}

bool service_store(const SecretEntry& entry, std::string_view value) {
    Answer answer = ask_service([entry, value = std::string(value)] {
        GError* error = nullptr;
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, entry.label.c_str(),
                                                            secret, nullptr, &error, "service", "Tarq", "key",
                                                            entry.key.c_str(), static_cast<char*>(nullptr));
        secret_value_unref(secret);
        if (!stored)
            return refused_by(error);
        return Answer{Answer::Done, {}};
    });
    return answer.kind == Answer::Done;
}

void service_clear(const SecretEntry& entry) {
    ask_service([key = entry.key] {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", "Tarq", "key", key.c_str(),
                                   static_cast<char*>(nullptr));
        return refused_by(error);
    });
}

// Whether the service still holds an item for the key, locked ones included (a locked keyring
// answers lookups with nothing and leaves its items alone when asked to clear them). Asking
// unlocks nothing and shows no prompt. Refused counts as holding: nothing is known to be gone.
bool service_holds(const SecretEntry& entry) {
    Answer answer = ask_service([key = entry.key] {
        GError* error = nullptr;
        GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "service", "Tarq",
                                                   "key", key.c_str(), static_cast<char*>(nullptr));
        if (error)
            return refused_by(error);
        Answer found{items ? Answer::Done : Answer::Absent, {}};
        g_list_free_full(items, g_object_unref);
        return found;
    });
    return answer.kind != Answer::Absent;
}

// ---- fallback files ----

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utf8_valid(value))
        return std::nullopt;
    return value;
}

fs::path config_folder() {
    if (auto xdg = unicode_env("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        return *xdg;
    if (auto home = unicode_env("HOME"))
        return fs::path(*home) / ".config";
    if (auto profile = unicode_env("USERPROFILE"))
        return fs::path(*profile) / ".config";
    return ".config";
}

// Keeps the name readable where it is plain and makes it collision-free everywhere else: "a.b" and
// "a_b" must be two files, or one server's token could be sent to another.
std::string fallback_file_name(std::string_view key) {
    if (key.empty())
        return "%";  // "%" alone never comes out of a non-empty key
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
                     || byte == '_' || byte == '-';
        if (plain) {
            name += c;
        } else {
            name += '%';
            name += hex[byte >> 4];
            name += hex[byte & 15];
        }
    }
    return name;
}

// Reads and writes stay off a relative folder: it would put secrets wherever the program was started.
std::optional<fs::path> fallback_path(std::string_view key) {
    fs::path path = keychain_file_path(key);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

// The fallback file's content when one is there ("" for bytes that are not UTF-8); nothing when
// there is no regular file at its name (a link or a folder there is not a value).
std::optional<std::string> read_fallback(std::string_view key) {
    auto path = fallback_path(key);
    if (!path)
        return std::nullopt;
    Fd fd(open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto bytes = fd_read_all(fd.get());
    return bytes && utf8_valid(*bytes) ? *bytes : std::string();
}

// Removes the key's fallback file; the error text when it is still there, else "".
std::string remove_fallback(std::string_view key) {
    if (auto path = fallback_path(key); path && unlink(path->c_str()) != 0 && errno != ENOENT)
        return os_error_text(errno);
    return {};
}

// Makes the folder and its missing parents, each new one 0700; an errno value, or 0.
int make_private_folders(const fs::path& folder) {
    fs::path at;
    for (const auto& part : folder) {
        at /= part;
        if (mkdir(at.c_str(), 0700) == 0)
            chmod(at.c_str(), 0700);  // exactly 0700, whatever the umask
        else if (errno != EEXIST)
            return errno;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Writes to a private temporary name beside the file and moves it over the old one, so a crash
// leaves the old value whole and a link at the file's name is replaced, never written through.
// The failure's message (never holding the value), else "".
std::string write_fallback(std::string_view key, std::string_view value) {
    static constexpr std::string_view no_folder = "keychain_set: no keychain and can't save privately: ";
    if (fs::path config = config_folder(); !config.is_absolute())
        return std::string(no_folder) + "the configuration folder \"" + config.string()
             + "\" is not an absolute path (set HOME or XDG_CONFIG_HOME)";
    std::string path = keychain_file_path(key);
    if (int code = make_private_folders(fs::path(path).parent_path()))
        return std::string(no_folder) + os_error_text(code);
    std::string error = replace_through_temp(path, temp_path_beside(path), value,
                                             ReplaceRule{.mode = 0600, .sync = true, .clear_stale_temp = true});
    return error.empty() ? error : "keychain_set: " + error;
}

// ---- the store ----

std::optional<std::string> cached(std::string_view key) {
    std::lock_guard lock(s_mutex);
    auto found = s_cache.find(key);
    if (found == s_cache.end())
        return std::nullopt;
    return found->second;
}

void remember(std::string_view key, std::string_view value) {
    std::lock_guard lock(s_mutex);
    s_cache.insert_or_assign(std::string(key), std::string(value));
}

// A fallback file that is there means the latest set fell back (or the latest delete could not
// reach the service): it wins over the service, whose entry is then older, and that stale entry
// is cleared now that the service answers again.
std::string read_uncached(std::string_view key) {
    auto entry = keychain_entry(key);
    if (auto fallback = read_fallback(key)) {
        if (entry && service_usable())
            service_clear(*entry);
        return *fallback;
    }
    if (entry && service_usable()) {
        Answer answer = service_lookup(*entry);
        // The service's value wins, also when empty; bytes that are not UTF-8 are no value.
        if (answer.kind == Answer::Done && utf8_valid(answer.value))
            return answer.value;
    }
    return "";
}

} // namespace

std::string keychain_file_path(std::string_view key) {
    return (config_folder() / "tarq" / "keys" / fallback_file_name(key)).string();
}

Text keychain_get(std::string_view key) {
    if (auto value = cached(key))
        return *value;
    std::string value = read_uncached(key);
    remember(key, value);
    return value;
}

void keychain_set(std::string_view key, std::string_view value, std::source_location loc) {
    auto entry = keychain_entry(key);
    bool fits = entry && fits_entry(value) && utf8_valid(value);
    if (fits && service_usable() && service_store(*entry, value)) {
        // A value left in the file while the service was failing goes now; one that stays would
        // keep winning over the value just stored.
        if (std::string error = remove_fallback(key); !error.empty())
            fail("keychain_set: can't remove the older fallback file " + keychain_file_path(key) + ": " + error, loc);
    } else {
        if (std::string error = write_fallback(key, value); !error.empty())
            fail(std::move(error), loc);
        // The file wins from now on; the older entry goes too where the service lets it.
        if (entry && service_usable())
            service_clear(*entry);
    }
    remember(key, value);
}

void keychain_delete(std::string_view key) {
    auto entry = keychain_entry(key);
    bool service_cleared = true;
    if (entry && service_usable()) {
        service_clear(*entry);
        service_cleared = !service_holds(*entry);
    }
    if (service_cleared) {
        (void)remove_fallback(key);
    } else {
        // A locked keyring keeps its item: an empty file in its place keeps the old value from
        // coming back once the keyring opens again, until a read there clears the item.
        if (!write_fallback(key, "").empty())
            (void)remove_fallback(key);
    }
    remember(key, "");
}

void keychain_reset_for_tests() {
    std::lock_guard lock(s_mutex);
    s_cache.clear();
    s_service = Service::Unknown;
}

} // namespace tarq
