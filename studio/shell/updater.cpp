// The updater: fetches the release manifest and its signature, checks the signature over the exact
// bytes, fetches the archive the manifest names and checks its SHA-256, unpacks it beside the
// installation and swaps it in with two renames, then writes the menu entry.
// Sections: settings · downloads · checks · installing · the update
#include "studio/shell/updater.h"

#include "studio/projects/zip_reader.h"
#include "studio/shell/shell.h"

#include "runtime/base64_decode.h"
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

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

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
std::string http_get(const std::string& url, Download& sink) {
    static const bool s_curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> client(s_curl_ready ? curl_easy_init() : nullptr,
                                                              curl_easy_cleanup);
    if (!client)
        return "the HTTP client could not be set up";
    CURL* curl = client.get();
    const char* protocols = url_is_loopback(url) ? "http,https" : "https";
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "TarQ-Installer/2");
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that goes silent ends the download instead of holding the job for ever.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!sink.write_error.empty())
        return "couldn't save the download: " + sink.write_error;
    if (code == CURLE_WRITE_ERROR)
        return "the release server sent more than " + int_to_text(std::int64_t(sink.cap)) + " bytes";
    if (code != CURLE_OK)
        return "couldn't reach the release server: " + std::string(error_buffer[0] ? error_buffer : curl_easy_strerror(code));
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

// ---- installing ----

// A private folder made by mkdtemp from the template, or "" when it can't be made.
std::string private_folder(std::string pattern) {
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

void remove_quietly(const std::string& path) {
    if (path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored); // removes links as links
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
    return replace_through_temp(target, temp_path_beside(target, ""), desktop_entry_text(program, icon),
                                {.mode = 0644, .sync = true});
}

// The swap: the installation (when there is one) moves aside, the staged folder takes its name.
// Gives the old folder's new path ("" when there was none) or the failure; on failure the
// installation is where it was.
std::string swap_in(const UpdaterSetup& setup, const std::string& staged, const std::string& install,
                    std::string& old_folder) {
    struct stat info {};
    if (lstat(install.c_str(), &info) == 0) {
        // A fresh name beside it, so two updates at once never share one.
        const std::string aside = private_folder(setup.data_home + "/.tarq-studio-old-XXXXXX");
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

// Unpacks the archive beside the installation, checks it, swaps it in and writes the menu entry.
std::string install_archive(const UpdaterSetup& setup, std::string_view archive, const std::string& version) {
    if (Text error = try_make_dir(setup.data_home); !error.empty())
        return error + kNothingInstalled;
    // One update at a time per data folder, across Studio processes too.
    const std::string lock_path = setup.data_home + "/.tarq-studio-update.lock";
    Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0 || flock(lock.get(), LOCK_EX) != 0)
        return "can't lock " + quote_text(lock_path) + ": " + os_error_text(errno) + kNothingInstalled;

    FolderGuard staged{private_folder(setup.data_home + "/.tarq-studio-new-XXXXXX")};
    if (staged.path.empty())
        return "can't make a folder in " + quote_text(setup.data_home) + ": " + os_error_text(errno) + kNothingInstalled;
    if (std::string error = zip_extract_all(archive, staged.path); !error.empty())
        return "couldn't unpack the update: " + error + kNothingInstalled;
    const std::string program = staged.path + "/tarq-studio";
    struct stat info {};
    if (lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return "the update holds no program \"tarq-studio\"" + kNothingInstalled;
    if (chmod(program.c_str(), 0755) != 0 || chmod(staged.path.c_str(), 0755) != 0)
        return "can't make the update runnable: " + os_error_text(errno) + kNothingInstalled;
    const std::string icon_name = "tarq-studio.png";
    if (lstat((staged.path + "/" + icon_name).c_str(), &info) != 0) {
        const std::string icon_path = staged.path + "/" + icon_name;
        if (std::string error = replace_through_temp(icon_path, temp_path_beside(icon_path, ""),
                                                     builtin_window_icon(), {.mode = 0644, .sync = true});
            !error.empty())
            return "can't write the icon: " + error + kNothingInstalled;
    }

    const std::string install = installation_folder(setup.data_home);
    std::string old_folder;
    if (std::string error = swap_in(setup, staged.path, install, old_folder); !error.empty())
        return error + kNothingInstalled;
    staged.path.clear(); // it is the installation now
    FolderGuard old{old_folder};
    if (std::string error = write_desktop_entry(setup.data_home, install + "/tarq-studio", install + "/" + icon_name);
        !error.empty())
        return "Tarq Studio " + version + " is installed, but its menu entry couldn't be written: " + error;
    return {};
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
    FolderGuard downloads{private_folder(temp_dir() + "/tarq-update-XXXXXX")};
    if (downloads.path.empty())
        return failed("can't make a download folder in " + quote_text(temp_dir()) + ": " + os_error_text(errno)
                      + kNothingInstalled);

    const std::string t = int_to_text(std::int64_t(std::floor(setup.now)));
    std::string manifest, signature;
    for (auto [path, body, cap] : {std::tuple{"/studio.json?t=" + t, &manifest, kManifestCap},
                                   std::tuple{"/studio.json.sig?t=" + t, &signature, kSignatureCap}}) {
        Download sink{.memory = body, .fd = -1, .cap = cap, .taken = 0, .write_error = {}};
        if (std::string error = http_get(setup.base_url + path, sink); !error.empty())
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
        if (std::string error = http_get(setup.base_url + path, sink); !error.empty())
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

    if (std::string error = install_archive(setup, *archive, version); !error.empty())
        return failed(error);
    return {kUpdateInstalled, "Installed Tarq Studio " + version + "."};
}

} // namespace studio
