// Workspace paths: the root under the home folder, program paths mapped into it, entry tests.
#include "runtime/paths.h"

#include "runtime/platform/fs.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace tarq {
namespace {

// Begins with its own "/" because path_resolve appends it straight to the root, with no separator
// between.
constexpr std::string_view refused_name = "/.tarq-refused";

// The entry itself (lstat) or its final target (stat); nothing on any error.
bool read_entry(std::string_view path, bool follow_links, struct stat& entry) {
    auto os = os_path(path);
    if (!os)
        return false;
    return (follow_links ? ::stat(os->c_str(), &entry) : ::lstat(os->c_str(), &entry)) == 0;
}

bool is_refused(std::string_view p) {
    if (p.starts_with('/') || p.starts_with('~'))
        return true;
    if (holds_refused_byte(p))
        return true;
    // Whole parts are compared, so "a/../b" is refused while "a..b" and "..." pass.
    Splitter parts(p, "/");
    while (auto part = parts.next())
        if (*part == "..")
            return true;
    return false;
}

} // namespace

bool holds_refused_byte(std::string_view name) {
    // A line break or tab would split the name in every line-based listing and record.
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the below-0x20
        // test, refusing every name with a non-ASCII letter.
        auto byte = static_cast<unsigned char>(c);
        return c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
    });
}

std::optional<Text> home_from_env() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        if (value && utf8_valid(value))
            return Text(value);
    }
    return std::nullopt;
}

Text home_dir() { return home_from_env().value_or("."); }

Text workspace_root() { return home_dir() + "/Desktop/Tarq Studio"; }

// A refusal is not reported: "../x" comes back as an ordinary full path inside the root, and the
// caller's file operation then acts on that entry. An empty program path gives the root with a
// trailing "/".
Text path_resolve(std::string_view program_path) {
    Text root = workspace_root();
    if (is_refused(program_path))
        return root.append(refused_name);
    root += '/';
    return root.append(program_path);
}

Text meta_dir_path(std::string_view folder) { return Text(folder) + "/.tarq"; }

// Tests "a", "a/b" and "a/b/c" in turn for "a/b/c", because lstat leaves only the last part
// unfollowed and would pass silently through a link at "a".
bool path_free_of_links(std::string_view program_path) {
    Text prefix;
    Splitter parts(program_path, "/");
    while (auto part = parts.next()) {
        if (!prefix.empty())
            prefix += '/';
        prefix.append(*part);
        if (is_link(path_resolve(prefix)))
            return false;
    }
    return true;
}

// Takes a program path, unlike the tests below: a full path begins with "/" and would resolve to
// the refused name.
bool is_ordinary_file(std::string_view program_path) {
    struct stat entry;
    return read_entry(path_resolve(program_path), true, entry) && S_ISREG(entry.st_mode);
}

bool is_link(std::string_view path) {
    struct stat entry;
    return read_entry(path, false, entry) && S_ISLNK(entry.st_mode);
}

bool is_plain_file(std::string_view path) {
    struct stat entry;
    return read_entry(path, false, entry) && S_ISREG(entry.st_mode);
}

bool is_folder(std::string_view path) {
    struct stat entry;
    return read_entry(path, false, entry) && S_ISDIR(entry.st_mode);
}

std::optional<std::uint64_t> entry_size(std::string_view path) {
    struct stat entry;
    // A negative size would turn into a huge number in the unsigned cast.
    if (!read_entry(path, false, entry) || entry.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(entry.st_size);
}

bool path_is_folder(std::string_view path) {
    struct stat entry;
    return read_entry(path, true, entry) && S_ISDIR(entry.st_mode);
}

} // namespace tarq
