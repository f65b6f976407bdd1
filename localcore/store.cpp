// The store: tables in memory, and their files in the data folder.
// A file is one line per record: the key and the fields, tab-separated, each escaped.
// Sections: line format · opening the folder · changes · writing a file
#include "localcore/store.h"

#include "runtime/hash.h"
#include "runtime/platform/fs.h"
#include "runtime/platform/os_error.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace localcore {
namespace {

// ---- line format ----

void append_escaped(std::string& out, const std::string& field) {
    for (char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// An unknown escape keeps its backslash, so older files without escapes read back as written.
std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        char next = field[++i];
        switch (next) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += '\\', out += next;
        }
    }
    return out;
}

std::string file_text(const Table& table) {
    std::string out;
    for (const auto& [key, record] : table) {
        append_escaped(out, key);
        for (const auto& field : record) {
            out += '\t';
            append_escaped(out, field);
        }
        out += '\n';
    }
    return out;
}

bool is_table_name(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

void check_table_name(const std::string& name) {
    if (!is_table_name(name))
        throw std::logic_error("not a table name: " + name);
}

// ".devices.tsv.0123456789abcdef.tmp": what a write leaves behind when the process dies mid-way.
bool is_temporary_name(std::string_view name) {
    return name.starts_with(".") && name.ends_with(".tmp") && name.find(".tsv.") != std::string_view::npos;
}

std::string error_text(const std::string& what, int code) { return what + ": " + tarq::os_error_text(code); }

} // namespace

Store::~Store() {
    if (m_folder_fd >= 0)
        ::close(m_folder_fd);
}

// ---- opening the folder ----

std::string Store::open(const std::string& given) {
    if (given.empty())
        return "the data folder is an empty path";
    // "link/", "link/." and "link//" name the link's target; without their ending they name the
    // link itself, which the open below refuses instead of following.
    const std::string folder(tarq::final_name_path(given));
    std::error_code ec;
    auto parent = std::filesystem::path(folder).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return error_text("can't make the data folder " + folder, errno);
    // The folder is held open from here on, so every file is reached through this one folder.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return "the data folder " + folder + " is a link; give the folder itself";
        if (code == ENOTDIR)
            return "the data folder " + folder + " is not a folder";
        return error_text("can't open the data folder " + folder, code);
    }
    // Two Cores on one folder would each write their own copy of the records over the other's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return "the data folder " + folder + " is in use by another tarq-localcore";
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return "the data folder " + folder + " belongs to another user";
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        int code = errno;
        ::close(fd);
        return error_text("can't make the data folder " + folder + " private", code);
    }
    // A folder that can't take a file would fail every request later; say so now.
    std::string probe = ".probe.tsv." + tarq::hex_lower(tarq::random_bytes(8)) + ".tmp";
    int probe_fd = ::openat(fd, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (probe_fd < 0) {
        int code = errno;
        ::close(fd);
        return error_text("can't write in the data folder " + folder, code);
    }
    ::close(probe_fd);
    ::unlinkat(fd, probe.c_str(), 0);
    m_folder_fd = fd;
    m_folder = folder;

    DIR* dir = ::fdopendir(::dup(m_folder_fd));
    if (!dir)
        return error_text("can't list the data folder " + folder, errno);
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);

    std::string failure;
    for (const auto& name : names) {
        if (is_temporary_name(name)) {
            ::unlinkat(m_folder_fd, name.c_str(), 0);
            continue;
        }
        if (!name.ends_with(".tsv") || !is_table_name(name.substr(0, name.size() - 4)))
            continue;
        // Non-blocking: a FIFO under a table's name must be turned away by fstat, not wait for a writer.
        int file = ::openat(m_folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) {
            failure = errno == ELOOP ? name + " in the data folder is a link; the Core never follows one"
                                     : error_text("can't read " + name + " in the data folder", errno);
            break;
        }
        failure = read_file(name, file);
        ::close(file);
        if (!failure.empty())
            break;
    }
    if (!failure.empty()) {
        ::close(m_folder_fd);
        m_folder_fd = -1;
        m_tables.clear();
    }
    return failure;
}

std::string Store::read_file(const std::string& file, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return file + " in the data folder is not a regular file";
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
        return error_text("can't make " + file + " private", errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return error_text("can't read " + file + " in the data folder", errno);
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Writes replace files whole, so a last line without its line break was cut by something else.
    if (!text.empty() && text.back() != '\n')
        return file + " in the data folder ends in the middle of a record; mend or remove it";
    Table& table = m_tables[file.substr(0, file.size() - 4)];
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (;;) {
            std::size_t tab = line.find('\t', from);
            fields.push_back(unescaped(line.substr(from, tab == std::string_view::npos ? tab : tab - from)));
            if (tab == std::string_view::npos)
                break;
            from = tab + 1;
        }
        std::string key = std::move(fields.front());
        fields.erase(fields.begin());
        table[key] = std::move(fields);
    }
    return {};
}

// ---- changes ----

const Table& Store::table(const std::string& name) {
    check_table_name(name);
    return m_tables[name];
}

const Record* Store::find(const std::string& name, const std::string& key) {
    const Table& records = table(name);
    auto it = records.find(key);
    return it == records.end() ? nullptr : &it->second;
}

std::string Store::put(const std::string& name, const std::string& key, Record record) {
    Table changed = table(name);
    changed[key] = std::move(record);
    return replace(name, std::move(changed));
}

std::string Store::erase(const std::string& name, const std::string& key) {
    if (!find(name, key))
        return {};
    Table changed = table(name);
    changed.erase(key);
    return replace(name, std::move(changed));
}

std::string Store::replace(const std::string& name, Table table) {
    check_table_name(name);
    if (std::string why = write_file(name, table); !why.empty())
        return why;
    m_tables[name] = std::move(table);
    return {};
}

// ---- writing a file ----
// A fresh temporary file beside the target (O_EXCL, never through a link), synced, renamed over the
// target, then the folder synced: a crash or a full disk leaves either the old file or the new one.

std::string Store::write_file(const std::string& name, const Table& table) {
    if (m_folder_fd < 0)
        return {};
    std::string target = name + ".tsv";
    std::string temporary = "." + target + "." + tarq::hex_lower(tarq::random_bytes(8)) + ".tmp";
    std::string failed = "can't save " + target + " in " + m_folder;
    int fd = ::openat(m_folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return error_text(failed, errno);
    std::string write_error = tarq::fd_write_all(fd, file_text(table));
    bool written = write_error.empty() && ::fsync(fd) == 0;
    int code = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written || ::renameat(m_folder_fd, temporary.c_str(), m_folder_fd, target.c_str()) != 0) {
        code = written ? errno : code;
        ::unlinkat(m_folder_fd, temporary.c_str(), 0);
        return write_error.empty() ? error_text(failed, code) : failed + ": " + write_error;
    }
    if (::fsync(m_folder_fd) != 0)
        return error_text(failed, errno);
    return {};
}

} // namespace localcore
