// The updater: fetches the release manifest and its signature, checks the signature over the exact
// bytes, fetches the archive the manifest names and checks its SHA-256, unpacks it beside the
// installation and swaps it in with one exchange, then writes the menu entry.
// Sections: settings · downloads · checks · installing · the update
#include "studio/shell/updater.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/base64_decode.h"
#include "runtime/curl_library.h"
#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/platform/desktop_entry.h"
#include "runtime/platform/fs.h"
#include "runtime/platform/os_error.h"
#include "runtime/url.h"
#include "runtime/utf8.h"
#include "runtime/window/icons.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

constexpr const char* kBuiltInKey =
#include "studio/release_key.inc"
    ;

constexpr std::uint64_t kManifestCap = 1 << 20;
constexpr std::uint64_t kSignatureCap = 64 << 10;
constexpr std::uint64_t kArchiveCap = std::uint64_t(512) << 20;

const std::string kNothingInstalled = " - nothing was installed";

} // namespace

// ---- settings ----

int exchange_paths(const char* a, const char* b) { return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }

std::string installation_folder(std::string_view home) {
    return std::string(home) + "/tarq-studio";
}

UpdaterSetup updater_setup() {
    UpdaterSetup setup;
    setup.base_url = url_setting_with_override("TARQ_RELEASE_URL", TARQ_RELEASE_URL);
    setup.key_pem = kBuiltInKey;
    setup.own_version = std::string(studio_version());
    setup.data_home = data_home();
    setup.support_email = TARQ_SUPPORT_EMAIL;
    setup.now = studio_now();
    return setup;
}

// ---- downloads ----

namespace {

struct Download {
    std::string* memory = nullptr; // the body here, or
    int fd = -1;                   // written to this file
    std::uint64_t cap = 0;
    std::uint64_t taken = 0;
    std::string write_error;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Download*>(user);
    const std::uint64_t offered = std::uint64_t(size) * count;
    if (sink->taken + offered > sink->cap)
        return 0; // stops the transfer: larger than any release
    sink->taken += offered;
    if (sink->memory) {
        sink->memory->append(data, offered);
    } else if (std::string error = fd_write_all(sink->fd, std::string_view(data, offered)); !error.empty()) {
        sink->write_error = error;
        return 0;
    }
    return offered;
}

// GETs the URL into the sink; the failure's message, or "". Only https, except on loopback, where
// development and tests serve plain http.
std::string http_get(const std::string& url, Download& sink, const UpdaterSetup& limits) {
    CurlClient client = curl_client();
    if (!client.handle)
        return client.failure;
    const CurlLibrary& lib = *client.lib;
    CURL* curl = client.handle.get();
    const char* protocols = url_is_loopback(url) ? "http,https" : "https";
    char error_buffer[CURL_ERROR_SIZE] = {};
    lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    lib.easy_setopt(curl, CURLOPT_PROXY, "");
    lib.easy_setopt(curl, CURLOPT_USERAGENT, "TarQ-Installer/2");
    lib.easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that goes silent or trickles ends the download instead of holding the job for ever.
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    lib.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.low_speed_s);
    lib.easy_setopt(curl, CURLOPT_TIMEOUT, limits.total_s);
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    const CURLcode code = lib.easy_perform(curl);
    long status = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!sink.write_error.empty())
        return "couldn't save the download: " + sink.write_error;
    if (code == CURLE_WRITE_ERROR)
        return "the release server sent more than " + int_to_text(std::int64_t(sink.cap)) + " bytes";
    if (code == CURLE_OPERATION_TIMEDOUT && status != 0) {
        curl_off_t spent_us = 0;
        lib.easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &spent_us);
        if (spent_us / 1000000 >= limits.total_s)
            return "the download took longer than " + int_to_text(limits.total_s) + " seconds";
        return "the release server sent less than " + int_to_text(limits.low_speed_bytes) + " bytes a second for "
               + int_to_text(limits.low_speed_s) + " seconds";
    }
    if (code != CURLE_OK)
        return "couldn't reach the release server: " + std::string(error_buffer[0] ? error_buffer : lib.easy_strerror(code));
    if (status != 200)
        return "the release server answered " + int_to_text(status);
    return {};
}

// The path part of a URL, for messages (queries carry nothing the user needs).
std::string shown(std::string_view path) {
    return std::string(path.substr(0, path.find('?')));
}

// ---- checks ----

// Two to four dot-separated whole numbers, as the versions of releases are written.
bool is_release_version(std::string_view version) {
    int parts = 0;
    for (std::size_t from = 0;;) {
        const std::size_t dot = version.find('.', from);
        const std::string_view piece = version.substr(from, dot == version.npos ? version.npos : dot - from);
        // Nine digits at most: every part then reads back exactly as a number.
        if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != piece.npos)
            return false;
        ++parts;
        if (dot == version.npos)
            break;
        from = dot + 1;
    }
    return parts >= 2 && parts <= 4;
}

// The string at manifest "files" → archive name → "sha256"; member names hold dots, so the path
// is walked member by member.
std::optional<std::string> manifest_hash(std::string_view manifest) {
    JsonDoc doc = json_open(manifest);
    if (!doc.valid())
        return std::nullopt;
    std::optional<std::uint32_t> node = json_index_lookup(doc, manifest, "files");
    for (std::string_view name : {kReleaseArchive, std::string_view("sha256")}) {
        if (!node || doc.nodes[*node].code() != JsonCode::Object)
            return std::nullopt;
        node = json_index_member(doc, manifest, *node, name);
    }
    if (!node || doc.nodes[*node].code() != JsonCode::String)
        return std::nullopt;
    const JsonNode& value = doc.nodes[*node];
    return json_text_or(manifest.substr(value.start, value.end - value.start), "", "");
}

bool same_hex(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (hex_digit_value(a[i]) < 0 || hex_digit_value(a[i]) != hex_digit_value(b[i]))
            return false;
    return true;
}

// ---- leftovers ----

constexpr std::string_view kStagedPrefix = ".tarq-studio-new-";
constexpr std::string_view kAsidePrefix = ".tarq-studio-old-";
constexpr std::string_view kDownloadPrefix = "tarq-update-";
constexpr std::string_view kInUseName = ".in-use";

std::string lock_path(const std::string& data_home) { return data_home + "/.tarq-studio-update.lock"; }

// The data folder's update lock, waited for or only tried: its descriptor, or -1 (errno set).
int update_lock(const std::string& data_home, bool wait) {
    const std::string path = lock_path(data_home);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void remove_quietly(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored); // removes links as links
}

// The folders (not links) of this user in the folder whose names begin with the prefix.
std::vector<std::string> own_folders(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        struct stat info {};
        if (entry.path().filename().string().starts_with(prefix) && lstat(path.c_str(), &info) == 0
            && S_ISDIR(info.st_mode) && info.st_uid == geteuid())
            found.push_back(path);
    }
    return found;
}

// A download folder another update is still filling: its marker is locked, or it is too new to
// have one yet.
bool download_in_use(const std::string& folder) {
    const Fd marker(open((folder + "/" + std::string(kInUseName)).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (marker.get() >= 0)
        return flock(marker.get(), LOCK_EX | LOCK_NB) != 0;
    struct stat info {};
    return lstat(folder.c_str(), &info) == 0 && std::time(nullptr) - info.st_mtime < 60;
}

bool holds_program(const std::string& folder) {
    struct stat info {};
    return lstat((folder + "/tarq-studio").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// update_tidy with the data folder's lock held.
void tidy_locked(const std::string& data_home) {
    const std::string install = installation_folder(data_home);
    struct stat info {};
    // Ended between the two renames of the swap: the set-aside folder is the last whole installation.
    if (lstat(install.c_str(), &info) != 0 && errno == ENOENT)
        for (const std::string& aside : own_folders(data_home, kAsidePrefix))
            if (holds_program(aside) && ::rename(aside.c_str(), install.c_str()) == 0)
                break;
    for (const std::string& folder : own_folders(data_home, kStagedPrefix))
        remove_quietly(folder);
    // A set-aside folder that could not be put back is the only copy left: it stays.
    if (lstat(install.c_str(), &info) == 0)
        for (const std::string& folder : own_folders(data_home, kAsidePrefix))
            remove_quietly(folder);
    for (const std::string& folder : own_folders(temp_dir(), kDownloadPrefix))
        if (!download_in_use(folder))
            remove_quietly(folder);
}

// ---- installing ----

// A private folder made by mkdtemp from the template, or "" when it can't be made.
std::string private_folder(std::string pattern) {
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes the folder when the scope ends, whatever happened.
struct FolderGuard {
    std::string path;
    ~FolderGuard() { remove_quietly(path); }
};

std::string write_desktop_entry(const std::string& home, const std::string& program, const std::string& icon) {
    const std::string folder = home + "/applications";
    if (Text error = try_make_dir(folder); !error.empty())
        return error;
    const std::string target = folder + "/tarq-studio.desktop";
    return replace_through_temp(target, temp_path_beside(target), desktop_entry_text(program, icon),
                                {.mode = 0644, .sync = true});
}

// The swap: the staged folder and the installation exchange places in one step, so that no moment
// is without an installation; the staged path then holds the old one. Where the file system can't
// exchange, the installation moves aside and the staged folder takes its name (update_tidy repairs
// an end between the two). Gives the path of the old folder ("" when there was none) or the
// failure; on failure the installation is where it was.
std::string swap_in(const UpdaterSetup& setup, const std::string& staged, const std::string& install,
                    std::string& old_folder) {
    struct stat info {};
    const bool installed = lstat(install.c_str(), &info) == 0;
    if (installed) {
        if (setup.exchange(staged.c_str(), install.c_str()) == 0) {
            old_folder = staged;
            return {};
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return "can't put the new version in place: " + os_error_text(errno);
        // A fresh name beside it, so two updates at once never share one.
        const std::string aside = private_folder(setup.data_home + "/" + std::string(kAsidePrefix) + "XXXXXX");
        if (aside.empty() || rmdir(aside.c_str()) != 0)
            return "can't make room beside " + quote_text(install) + ": " + os_error_text(errno);
        if (setup.rename(install.c_str(), aside.c_str()) != 0)
            return "can't move the installed version aside: " + os_error_text(errno);
        old_folder = aside;
    }
    if (setup.rename(staged.c_str(), install.c_str()) != 0) {
        const std::string error = os_error_text(errno);
        if (!old_folder.empty() && setup.rename(old_folder.c_str(), install.c_str()) != 0)
            return "can't put the new version in place (" + error + "), nor the installed one back: it is in "
                   + quote_text(old_folder);
        old_folder.clear();
        return "can't put the new version in place: " + error;
    }
    return {};
}

struct Installed {
    std::string error;      // nothing was installed, and why
    std::string menu_error; // installed, but the menu entry couldn't be written
};

// Unpacks the archive beside the installation, checks it, swaps it in and writes the menu entry.
// The data folder's update lock is held.
Installed install_archive(const UpdaterSetup& setup, std::string_view archive) {
    FolderGuard staged{private_folder(setup.data_home + "/" + std::string(kStagedPrefix) + "XXXXXX")};
    if (staged.path.empty())
        return {"can't make a folder in " + quote_text(setup.data_home) + ": " + os_error_text(errno) + kNothingInstalled, {}};
    if (std::string error = zip_extract_all(archive, staged.path); !error.empty())
        return {"couldn't unpack the update: " + error + kNothingInstalled, {}};
    const std::string program = staged.path + "/tarq-studio";
    struct stat info {};
    if (lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {"the update holds no program \"tarq-studio\"" + kNothingInstalled, {}};
    if (chmod(program.c_str(), 0755) != 0 || chmod(staged.path.c_str(), 0755) != 0)
        return {"can't make the update runnable: " + os_error_text(errno) + kNothingInstalled, {}};
    const std::string icon_name = "tarq-studio.png";
    if (lstat((staged.path + "/" + icon_name).c_str(), &info) != 0) {
        const std::string icon_path = staged.path + "/" + icon_name;
        if (std::string error = replace_through_temp(icon_path, temp_path_beside(icon_path),
                                                     builtin_window_icon(), {.mode = 0644, .sync = true});
            !error.empty())
            return {"can't write the icon: " + error + kNothingInstalled, {}};
    }

    const std::string install = installation_folder(setup.data_home);
    std::string old_folder;
    if (std::string error = swap_in(setup, staged.path, install, old_folder); !error.empty())
        return {error + kNothingInstalled, {}};
    // The staged path holds the old installation after an exchange, and nothing after two renames.
    staged.path.clear();
    FolderGuard old{old_folder};
    return {{}, write_desktop_entry(setup.data_home, install + "/tarq-studio", install + "/" + icon_name)};
}

JobResult failed(std::string message) {
    return {kUpdateFailed, std::move(message)};
}

} // namespace

bool release_signature_ok(std::string_view bytes, std::string_view signature_b64, std::string_view key_pem) {
    const Base64Decoded signature = base64_decode_strict(trim_white_space(signature_b64));
    if (!signature.error.empty() || signature.bytes.empty())
        return false;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(key_pem.data(), int(key_pem.size())), BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) != 3072)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* key_context = nullptr;
    if (!context || EVP_DigestVerifyInit(context.get(), &key_context, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PADDING) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.bytes.data()),
                            signature.bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size())
           == 1;
}

std::string desktop_entry_text(std::string_view program, std::string_view icon) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarq Studio\n"
           "Comment=Write, check and publish Tarq programs\n"
           "Exec=" + exec_quoted(program) + "\n"
           "Icon=" + string_value(icon) + "\n"
           "Terminal=false\n"
           "Categories=Development;IDE;\n";
}

// ---- the update ----

JobResult update_install(const UpdaterSetup& setup) {
    if (!setup.base_url.starts_with("https://") && !url_is_loopback(setup.base_url))
        return failed("the release address must be https" + kNothingInstalled);
    if (Text error = try_make_dir(setup.data_home); !error.empty())
        return failed(error + kNothingInstalled);
    // One update at a time per data folder, across Studio processes too.
    const Fd lock(update_lock(setup.data_home, true));
    if (lock.get() < 0)
        return failed("can't lock " + quote_text(lock_path(setup.data_home)) + ": " + os_error_text(errno)
                      + kNothingInstalled);
    tidy_locked(setup.data_home);
    FolderGuard downloads{private_folder(temp_dir() + "/" + std::string(kDownloadPrefix) + "XXXXXX")};
    if (downloads.path.empty())
        return failed("can't make a download folder in " + quote_text(temp_dir()) + ": " + os_error_text(errno)
                      + kNothingInstalled);
    // Held while the folder is in use: another Studio's tidy-up leaves it alone. Locked before it
    // takes its name, so that a tidy-up never finds it unlocked while this update sets up.
    const std::string marker = downloads.path + "/" + std::string(kInUseName);
    const Fd in_use(open((marker + ".new").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (in_use.get() < 0 || flock(in_use.get(), LOCK_EX | LOCK_NB) != 0
        || ::rename((marker + ".new").c_str(), marker.c_str()) != 0)
        return failed("can't use the download folder: " + os_error_text(errno) + kNothingInstalled);

    const std::string t = int_to_text(std::int64_t(std::floor(setup.now)));
    std::string manifest, signature;
    for (auto [path, body, cap] : {std::tuple{"/studio.json?t=" + t, &manifest, kManifestCap},
                                   std::tuple{"/studio.json.sig?t=" + t, &signature, kSignatureCap}}) {
        Download sink{.memory = body, .fd = -1, .cap = cap, .taken = 0, .write_error = {}};
        if (std::string error = http_get(setup.base_url + path, sink, setup); !error.empty())
            return failed(shown(path) + ": " + error + kNothingInstalled);
    }
    // Checked over the bytes as they came, before anything reads them.
    if (!release_signature_ok(manifest, signature, setup.key_pem))
        return failed("this release isn't signed by Tarq - nothing was installed (contact " + setup.support_email
                      + " if this keeps happening)");

    if (!json_valid(manifest) || json_kind(manifest, "version") != "string")
        return failed("the release manifest names no version" + kNothingInstalled);
    const std::string version = json_text(manifest, "version");
    if (!is_release_version(version))
        return failed("the release's version " + quote_text(version) + " isn't a version number" + kNothingInstalled);
    if (!version_newer(version, setup.own_version))
        return {kUpdateNotNewer, "Tarq Studio " + setup.own_version + " is already the newest - nothing changed."};
    const std::optional<std::string> want = manifest_hash(manifest);

    const std::string archive_path = downloads.path + "/" + std::string(kReleaseArchive);
    {
        Fd file(open(archive_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return failed("can't save the download: " + os_error_text(errno) + kNothingInstalled);
        const std::string path = "/dl/" + std::string(kReleaseArchive) + "?v=" + version;
        Download sink{.memory = nullptr, .fd = file.get(), .cap = kArchiveCap, .taken = 0, .write_error = {}};
        if (std::string error = http_get(setup.base_url + path, sink, setup); !error.empty())
            return failed(shown(path) + ": " + error + kNothingInstalled);
        if (std::string error = file.close(); !error.empty())
            return failed("can't save the download: " + error + kNothingInstalled);
    }
    Fd file(open(archive_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const std::optional<std::string> archive = file.get() < 0 ? std::nullopt : fd_read_all(file.get());
    if (!archive)
        return failed("can't read the download back" + kNothingInstalled);
    if (!want || want->size() != 64 || !same_hex(*want, sha256_hex(*archive)))
        return failed("the download didn't match its fingerprint - nothing was installed");

    const Installed installed = install_archive(setup, *archive);
    if (!installed.error.empty())
        return failed(installed.error);
    // The new version is in place: the menu entry is a convenience, and its failure only a note.
    if (!installed.menu_error.empty())
        return {kUpdateInstalledWithoutMenu,
                "Tarq Studio " + version + " is installed, but its menu entry couldn't be written: " + installed.menu_error};
    return {kUpdateInstalled, "Installed Tarq Studio " + version + "."};
}

void update_tidy(const std::string& data_home) {
    // Every update makes the lock first: without it no update ever ran here, and nothing is made.
    struct stat info {};
    if (lstat(lock_path(data_home).c_str(), &info) != 0)
        return;
    const Fd lock(update_lock(data_home, false));
    if (lock.get() >= 0)
        tidy_locked(data_home);
}

} // namespace studio
