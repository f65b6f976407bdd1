#pragma once
// The updater behind Studio's Update button: the signed release manifest, the archive it names,
// and the installation under the user's data folder swapped for the new one. Runs as job "update".
// Any thread.
#include "runtime/jobs.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace studio {

// The job's status: the new version is installed, nothing was newer, or nothing was installed.
inline constexpr std::int64_t kUpdateInstalled = 0;
inline constexpr std::int64_t kUpdateNotNewer = 1;
inline constexpr std::int64_t kUpdateFailed = 2;
// Installed, but the menu entry couldn't be written; the output says why.
inline constexpr std::int64_t kUpdateInstalledWithoutMenu = 3;

inline constexpr std::string_view kReleaseArchive = "Tarq-Studio-linux-x86_64.zip";

// renameat2 with RENAME_EXCHANGE: both paths must exist; they swap places in one step.
int exchange_paths(const char* a, const char* b);

struct UpdaterSetup {
    std::string base_url;       // the release server, without a trailing "/"
    std::string key_pem;        // the RSA-3072 public key manifests are signed with
    std::string own_version;    // the running Studio's
    std::string data_home;      // $XDG_DATA_HOME or ~/.local/share
    std::string support_email;
    double now = 0;             // Unix seconds for the manifest's "?t="
    // The swap: one exchange of the staged folder and the installation, or, where the file system
    // can't exchange, two renames (tests make one fail or end the process).
    std::function<int(const char*, const char*)> exchange = exchange_paths;
    std::function<int(const char*, const char*)> rename = ::rename;
    // Downloads end when they send less than low_speed_bytes a second for low_speed_s seconds, or
    // take longer than total_s seconds in all.
    long low_speed_bytes = 1024;
    long low_speed_s = 30;
    long total_s = 1800;
};

// The build's settings: TARQ_RELEASE_URL (the environment may name a loopback one instead), the
// built-in key, Studio's version, the data folder and the clock.
UpdaterSetup updater_setup();
// data_home + "/tarq-studio": the installation, holding the program "tarq-studio".
std::string installation_folder(std::string_view data_home);

// Downloads, checks and installs the release; the output is the message for the user. First
// removes what interrupted updates left (update_tidy).
tarq::JobResult update_install(const UpdaterSetup& setup);

// What an interrupted update leaves goes: with no installation, a folder the swap had set aside is
// put back in its place; then the staged folders beside it, the set-aside ones once an installation
// is there, and the download folders ("tarq-update-*" in the temp folder) no update is using are
// removed. Does nothing where no update ever ran (no lock file) or while another update holds the
// data folder's lock. Never fails.
void update_tidy(const std::string& data_home);

// True when the trimmed base64 signature is an RSA PKCS#1 v1.5 SHA-256 signature of exactly these
// bytes by the RSA-3072 key. Never fails.
bool release_signature_ok(std::string_view bytes, std::string_view signature_b64, std::string_view key_pem);
// The menu entry for the program and its icon (absolute paths).
std::string desktop_entry_text(std::string_view program, std::string_view icon);

} // namespace studio
