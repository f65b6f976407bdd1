#pragma once
// Our own reader of zip archives: the end record, the central directory and the local headers, with
// stored and deflated data. Sizes come from the central directory only; CRC-32 values and ZIP64
// records are not read. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

// An entry whose local header is where the central directory says.
struct ZipEntry {
    std::string name;               // UTF-8, invalid bytes replaced
    std::uint16_t method = 0;       // 0 stored, 8 deflated
    std::uint32_t packed_size = 0;  // the data's size in the archive
    std::uint32_t size = 0;         // the stated size once unpacked
    std::size_t data_at = 0;        // where the data start in the archive
    std::uint32_t crc = 0;          // the CRC-32 the central directory states
    std::uint32_t mode = 0;         // Unix type and permission bits; 0 when the zipper recorded none
};

// The entries in central directory order; empty when there is no end record or no entry.
std::vector<ZipEntry> zip_entries(std::string_view archive);
// The entry's bytes, or nothing when its data do not lie inside the archive, its method is neither
// stored nor deflate, or the deflate stream is damaged or unpacks to more than its stated size
// (at least 1 byte, at most `limit`, 1 GiB unless told).
std::optional<std::string> zip_entry_data(std::string_view archive, const ZipEntry& entry,
                                          std::uint64_t limit = std::uint64_t(1) << 30);

// Writes the bytes as a new file (never over anything there, never through a link) with that mode
// from its creation on, synced. The failure's message, or "" on success. Any thread.
std::string write_new_file(const std::string& path, std::string_view bytes, unsigned mode);

// The largest program a compile answer may hold, unpacked.
constexpr std::uint64_t kProgramLimitBytes = std::uint64_t(256) << 20;
// The program of a compile answer: its bytes, or the sentence saying why there is none (no program,
// not base64, a damaged archive, or more than kProgramLimitBytes unpacked or claimed). Any thread.
struct ProgramBytes {
    std::string bytes;
    std::string refusal;
};
ProgramBytes program_bytes_from_reply(std::string_view answer);

// Why the entry may not be unpacked (an absolute name, a "." or ".." or empty piece, a backslash, a
// link, a device or other special file), or "" when it may.
std::string zip_entry_refusal(const ZipEntry& entry);
// Unpacks every entry into the folder, which must exist and be empty: folders 0755, files 0644, or
// 0755 where the archive marks them executable; never through a link, each file synced. Every entry
// is listed and checked before anything is written. The failure's message, or "" on success; a
// failure may leave part of the entries written.
std::string zip_extract_all(std::string_view archive, std::string_view folder);

} // namespace studio
