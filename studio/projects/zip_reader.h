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
};

// The entries in central directory order; empty when there is no end record or no entry.
std::vector<ZipEntry> zip_entries(std::string_view archive);
// The entry's bytes, or nothing when its data do not lie inside the archive, its method is neither
// stored nor deflate, or the deflate stream is damaged or unpacks to more than its stated size
// (at least 1 byte, at most 1 GiB).
std::optional<std::string> zip_entry_data(std::string_view archive, const ZipEntry& entry);

} // namespace studio
