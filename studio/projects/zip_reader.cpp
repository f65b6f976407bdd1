// The zip reader, unpacking a whole archive into a folder, and the compile answer's program taken
// out of its archive.
// Sections: records · listing · unpacking · the compile answer
#include "studio/projects/zip_reader.h"

#include "studio/projects/projects.h"

#include "runtime/base64_decode.h"
#include "runtime/platform/fs.h"
#include "runtime/platform/os_error.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/run_folder.h"
#include "runtime/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace studio {

namespace {

// ---- records ----

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The end record's fixed part and the longest comment it may carry.
constexpr std::size_t kEndSearch = kEndSize + 65535;

// Little-endian fields; callers keep `at` + width inside the archive.
std::uint32_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
}
std::uint32_t u32(std::string_view bytes, std::size_t at) { return u16(bytes, at) | u16(bytes, at + 2) << 16; }

bool has_signature(std::string_view bytes, std::size_t at, std::size_t fixed, std::uint32_t signature) {
    return at <= bytes.size() && bytes.size() - at >= fixed && u32(bytes, at) == signature;
}

// The offset of the end record, the first match from the end.
std::optional<std::size_t> end_record(std::string_view archive) {
    if (archive.size() < kEndSize)
        return std::nullopt;
    const std::size_t lowest = archive.size() > kEndSearch ? archive.size() - kEndSearch : 0;
    for (std::size_t at = archive.size() - kEndSize;; --at) {
        if (u32(archive, at) == kEndSignature)
            return at;
        if (at == lowest)
            return std::nullopt;
    }
}

// The entry's local header, or nothing when it is not where the directory says.
std::optional<std::size_t> data_start(std::string_view archive, std::uint32_t local) {
    if (!has_signature(archive, local, kLocalSize, kLocalSignature))
        return std::nullopt;
    return std::size_t{local} + kLocalSize + u16(archive, local + 26) + u16(archive, local + 28);
}

std::optional<std::string> inflate_raw(std::string_view packed, std::uint64_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    std::string out;
    // Room for all of it at once (deflate packs at most about 1032 to 1), so that a large program
    // never needs twice its size while the buffer grows.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::uint64_t(packed.size()) * 1032 + 64)));
    char chunk[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = sizeof chunk - stream.avail_out;
        if (out.size() + made > limit) {
            result = Z_DATA_ERROR;
            break;
        }
        out.append(chunk, made);
        // No input left and no output made: the stream stops short of its end.
        if (result == Z_OK && made == 0 && stream.avail_in == 0)
            result = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// ---- listing ----

struct Listing {
    std::vector<ZipEntry> entries;
    bool complete = false; // an end record, and every entry it counts was read
};

Listing list_entries(std::string_view archive) {
    Listing listing;
    const std::optional<std::size_t> end = end_record(archive);
    if (!end)
        return listing;
    const std::uint32_t count = u16(archive, *end + 10);
    std::size_t at = u32(archive, *end + 16);
    std::uint32_t seen = 0;
    for (; seen < count && has_signature(archive, at, kCentralSize, kCentralSignature); ++seen) {
        const std::size_t name_length = u16(archive, at + 28);
        const std::size_t next = at + kCentralSize + name_length + u16(archive, at + 30) + u16(archive, at + 32);
        if (archive.size() - at - kCentralSize < name_length)
            break;
        if (std::optional<std::size_t> data = data_start(archive, u32(archive, at + 42)))
            listing.entries.push_back({tarq::utf8_lossy(archive.substr(at + kCentralSize, name_length)),
                                       static_cast<std::uint16_t>(u16(archive, at + 10)), u32(archive, at + 20),
                                       u32(archive, at + 24), *data, u32(archive, at + 16),
                                       u32(archive, at + 38) >> 16});
        at = next;
    }
    listing.complete = seen == count && listing.entries.size() == count;
    return listing;
}

// ---- unpacking ----

bool is_folder_entry(const ZipEntry& entry) {
    return entry.name.ends_with('/') || (entry.mode & S_IFMT) == S_IFDIR;
}

// Makes the folder at `path` unless a real folder is there already.
std::string make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0)
        return {};
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    return "can't make the folder " + tarq::quote_text(path) + ": " + tarq::os_error_text(error);
}

} // namespace

std::string write_new_file(const std::string& path, std::string_view bytes, unsigned mode) {
    tarq::Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    std::string error;
    if (fd.get() < 0)
        error = tarq::os_error_text(errno);
    else if (error = tarq::fd_write_all(fd.get(), bytes); error.empty()) {
        // The umask must not take the run bit off the program.
        if (fchmod(fd.get(), mode) != 0 || fsync(fd.get()) != 0)
            error = tarq::os_error_text(errno);
        else
            error = fd.close();
    }
    return error.empty() ? error : "can't write " + tarq::quote_text(path) + ": " + error;
}

std::vector<ZipEntry> zip_entries(std::string_view archive) {
    return list_entries(archive).entries;
}

std::optional<std::string> zip_entry_data(std::string_view archive, const ZipEntry& entry, std::uint64_t limit) {
    if (entry.data_at > archive.size() || archive.size() - entry.data_at < entry.packed_size)
        return std::nullopt;
    const std::string_view packed = archive.substr(entry.data_at, entry.packed_size);
    if (entry.method == 0)
        return std::string(packed);
    if (entry.method == 8)
        return inflate_raw(packed, std::clamp<std::uint64_t>(entry.size, 1, std::max<std::uint64_t>(limit, 1)));
    return std::nullopt;
}

std::string zip_entry_refusal(const ZipEntry& entry) {
    const std::uint32_t type = entry.mode & S_IFMT;
    if (type == S_IFLNK)
        return "it is a link";
    if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return "it is a device or other special file";
    const std::string_view name = entry.name;
    if (name.empty())
        return "it has no name";
    if (name.starts_with('/'))
        return "its name is absolute";
    if (name.find('\\') != std::string_view::npos)
        return "its name holds a backslash";
    if (name.find('\0') != std::string_view::npos)
        return "its name holds a NUL byte";
    std::string_view rest = name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
    for (std::size_t from = 0;;) {
        const std::size_t slash = rest.find('/', from);
        const std::string_view piece = rest.substr(from, slash == std::string_view::npos ? rest.npos : slash - from);
        if (piece == "..")
            return "its name climbs out with \"..\"";
        if (piece.empty() || piece == ".")
            return "its name has an empty or \".\" piece";
        if (slash == std::string_view::npos)
            break;
        from = slash + 1;
    }
    return {};
}

std::string zip_extract_all(std::string_view archive, std::string_view folder) {
    const Listing listing = list_entries(archive);
    if (!listing.complete)
        return "the archive is damaged: its directory can't be read whole";
    if (listing.entries.empty())
        return "the archive holds nothing";
    // Every name is judged before the first write, so a refused archive leaves nothing behind.
    for (const ZipEntry& entry : listing.entries)
        if (std::string why = zip_entry_refusal(entry); !why.empty())
            return "the archive's entry " + tarq::quote_text(entry.name) + " is refused: " + why;
    const std::string base(folder);
    for (const ZipEntry& entry : listing.entries) {
        const bool is_folder = is_folder_entry(entry);
        std::string_view name = entry.name;
        if (name.ends_with('/'))
            name.remove_suffix(1);
        // Parent folders first: zippers need not list them.
        for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1))
            if (std::string error = make_folder(base + "/" + std::string(name.substr(0, slash))); !error.empty())
                return error;
        const std::string path = base + "/" + std::string(name);
        if (is_folder) {
            if (std::string error = make_folder(path); !error.empty())
                return error;
            continue;
        }
        const std::optional<std::string> data = zip_entry_data(archive, entry);
        if (!data)
            return "the archive's entry " + tarq::quote_text(entry.name) + " can't be unpacked";
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data->data()), static_cast<uInt>(data->size())));
        if (crc != entry.crc)
            return "the archive's entry " + tarq::quote_text(entry.name) + " is damaged (its CRC-32 differs)";
        if (std::string error = write_new_file(path, *data, (entry.mode & 0111) ? 0755 : 0644); !error.empty())
            return error;
    }
    return {};
}

// ---- the compile answer ----

namespace {

const char* const kDamaged = "The test copy couldn't start: Tarq sent a damaged program.";
const char* const kTooLarge = "The test copy couldn't start: Tarq sent a program larger than 256 MiB, which Studio "
                              "doesn't run.";

// What a base64 text of that length decodes to at most.
std::uint64_t decoded_bound(std::size_t length) { return std::uint64_t(length) / 4 * 3 + 3; }

ProgramBytes refused(const char* why) { return {{}, why}; }

} // namespace

ProgramBytes program_bytes_from_reply(std::string_view answer) {
    const bool zipped = tarq::json_has(answer, "zip");
    const char* member = zipped ? "zip" : "program";
    if (tarq::json_kind(answer, member) != "string")
        return refused("Tarq's answer held no program to run. Try Preview again.");
    tarq::Text packed = tarq::json_text(answer, member);
    // Judged by its length before anything is decoded: a stored program is as large as it decodes.
    if (!zipped && decoded_bound(packed.size()) > kProgramLimitBytes + 3)
        return refused(kTooLarge);
    tarq::Base64Decoded decoded = tarq::base64_decode_strict(packed);
    tarq::Text().swap(packed); // not held while the program is unpacked
    if (!decoded.error.empty())
        return {{}, "Tarq sent a program Studio can't read (" + decoded.error + ")."};
    if (zipped) {
        // Kept in the run folder for a look afterwards; a folder that cannot take it costs nothing.
        try {
            (void)tarq::try_file_write(tarq::temp_file("program.zip"), decoded.bytes);
        } catch (const tarq::Failure&) {
        }
    } else {
        if (decoded.bytes.size() > kProgramLimitBytes)
            return refused(kTooLarge);
        return {std::move(decoded.bytes), {}};
    }
    for (const ZipEntry& entry : zip_entries(decoded.bytes)) {
        if (entry.name != "program")
            continue;
        // An entry that claims more is refused before a byte of it is inflated.
        if (entry.size > kProgramLimitBytes || (entry.method == 0 && entry.packed_size > kProgramLimitBytes))
            return refused(kTooLarge);
        std::optional<std::string> program = zip_entry_data(decoded.bytes, entry, kProgramLimitBytes);
        if (!program)
            return refused(kDamaged);
        return {std::move(*program), {}};
    }
    return refused(kDamaged);
}

tarq::Text program_from_reply(std::string_view answer) {
    ProgramBytes program = program_bytes_from_reply(answer);
    return program.refusal.empty() ? tarq::base64_encode(tarq::Base64::Standard, program.bytes) : tarq::Text();
}

} // namespace studio
