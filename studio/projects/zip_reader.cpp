// The zip reader, and the compile answer's program taken out of its archive.
#include "studio/projects/zip_reader.h"

#include "studio/projects/projects.h"

#include "runtime/base64_decode.h"
#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/run_folder.h"
#include "runtime/utf8.h"

#include <zlib.h>

#include <algorithm>

namespace studio {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The end record's fixed part and the longest comment it may carry.
constexpr std::size_t kEndSearch = kEndSize + 65535;
constexpr std::uint64_t kMaxUnpacked = 1ull << 30;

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

} // namespace

std::vector<ZipEntry> zip_entries(std::string_view archive) {
    std::vector<ZipEntry> entries;
    const std::optional<std::size_t> end = end_record(archive);
    if (!end)
        return entries;
    const std::uint32_t count = u16(archive, *end + 10);
    std::size_t at = u32(archive, *end + 16);
    for (std::uint32_t seen = 0; seen < count && has_signature(archive, at, kCentralSize, kCentralSignature); ++seen) {
        const std::size_t name_length = u16(archive, at + 28);
        const std::size_t next = at + kCentralSize + name_length + u16(archive, at + 30) + u16(archive, at + 32);
        if (archive.size() - at - kCentralSize < name_length)
            break;
        if (std::optional<std::size_t> data = data_start(archive, u32(archive, at + 42)))
            entries.push_back({tarq::utf8_lossy(archive.substr(at + kCentralSize, name_length)),
                               static_cast<std::uint16_t>(u16(archive, at + 10)), u32(archive, at + 20),
                               u32(archive, at + 24), *data});
        at = next;
    }
    return entries;
}

std::optional<std::string> zip_entry_data(std::string_view archive, const ZipEntry& entry) {
    if (entry.data_at > archive.size() || archive.size() - entry.data_at < entry.packed_size)
        return std::nullopt;
    const std::string_view packed = archive.substr(entry.data_at, entry.packed_size);
    if (entry.method == 0)
        return std::string(packed);
    if (entry.method == 8)
        return inflate_raw(packed, std::clamp<std::uint64_t>(entry.size, 1, kMaxUnpacked));
    return std::nullopt;
}

tarq::Text program_from_reply(std::string_view answer) {
    if (!tarq::json_has(answer, "zip"))
        return tarq::json_kind(answer, "program") == "string" ? tarq::json_text(answer, "program") : tarq::Text();
    if (tarq::json_kind(answer, "zip") != "string")
        return {};
    const tarq::Text zip = tarq::json_text(answer, "zip");
    tarq::Base64Decoded archive = tarq::base64_decode_strict(zip);
    if (!archive.error.empty())
        return {};
    // The archive is kept in the run folder for a look afterwards; it is read from the bytes at hand,
    // so a folder that cannot take it costs nothing.
    try {
        (void)tarq::try_save_b64(tarq::temp_file("program.zip"), zip);
    } catch (const tarq::Failure&) {
    }
    for (const ZipEntry& entry : zip_entries(archive.bytes))
        if (entry.name == "program") {
            std::optional<std::string> program = zip_entry_data(archive.bytes, entry);
            return program ? tarq::base64_encode(tarq::Base64::Standard, *program) : tarq::Text();
        }
    return {};
}

} // namespace studio
