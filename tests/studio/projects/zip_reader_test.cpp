// The program out of a compile answer: archives made here, each with one fault the reader must see.
#include "studio/projects/projects.h"
#include "studio/projects/zip_reader.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include "tests/support/release.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace studio;
using tarq::testing::put_le16;
using tarq::testing::put_le32;
using tarq::testing::raw_deflate;

namespace {

const std::string kProgram = "#!/bin/sh\necho hello from the test copy\n";

std::string b64(std::string_view bytes) { return tarq::base64_encode(tarq::Base64::Standard, bytes); }

// One entry as the test wants it written, faults included.
struct Entry {
    std::string name = "program";
    std::string data = kProgram;
    // 8 is deflate and 0 is stored. archive() packs the data for 8 alone; with any other number
    // the bytes go in as they are, so method 12 is only a claim in the headers.
    std::uint16_t method = 8;
    // A size given here goes into both the local header and the directory, so the two agree with
    // each other and only the data contradicts them.
    std::int64_t stated_size = -1;      // -1: the data's real size
    std::int64_t packed_size = -1;      // -1: the packed data's real size
    std::uint32_t local_signature = 0x04034b50;
    // The directory record states no extra field, so a reader finds the data only by taking the
    // lengths from the local header: 30 + 7 + 9 = 46 bytes in for "program" with 9 extra bytes.
    std::string local_extra = "";       // only in the local header, as some writers do
};

// Local records are written first while the directory grows beside them, then the directory and
// the end record follow. The checksum fields are 0 throughout, so these archives suit only readers
// that don't compare checksums.
std::string archive(const std::vector<Entry>& entries, const std::string& comment = "") {
    std::string out, directory;
    for (const Entry& e : entries) {
        const std::string packed = e.method == 8 ? raw_deflate(e.data) : e.data;
        // Taken before anything of this entry is appended, so it points at the local header, which
        // is what the directory record must hold.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(e.stated_size < 0 ? e.data.size() : e.stated_size);
        const auto packed_size = static_cast<std::uint32_t>(e.packed_size < 0 ? packed.size() : e.packed_size);
        put_le32(out, e.local_signature);
        put_le16(out, 20), put_le16(out, 0), put_le16(out, e.method), put_le32(out, 0), put_le32(out, 0);
        put_le32(out, packed_size), put_le32(out, size);
        put_le16(out, static_cast<std::uint32_t>(e.name.size())), put_le16(out, static_cast<std::uint32_t>(e.local_extra.size()));
        out += e.name + e.local_extra + packed;
        put_le32(directory, 0x02014b50);
        put_le16(directory, 20), put_le16(directory, 20), put_le16(directory, 0), put_le16(directory, e.method);
        put_le32(directory, 0), put_le32(directory, 0), put_le32(directory, packed_size), put_le32(directory, size);
        put_le16(directory, static_cast<std::uint32_t>(e.name.size()));
        put_le16(directory, 0), put_le16(directory, 0), put_le16(directory, 0), put_le16(directory, 0);
        put_le32(directory, 0), put_le32(directory, offset);
        directory += e.name;
    }
    // The directory starts where the last entry's data ends; the end record needs this offset, so
    // it is taken before the directory is appended.
    const auto at = static_cast<std::uint32_t>(out.size());
    out += directory;
    // Without a comment this record is 22 bytes, so an archive with no entries is exactly that
    // long.
    put_le32(out, 0x06054b50), put_le16(out, 0), put_le16(out, 0);
    put_le16(out, static_cast<std::uint32_t>(entries.size())), put_le16(out, static_cast<std::uint32_t>(entries.size()));
    put_le32(out, static_cast<std::uint32_t>(directory.size())), put_le32(out, at);
    put_le16(out, static_cast<std::uint32_t>(comment.size()));
    return out + comment;
}

std::string zip_answer(const std::string& bytes) { return "{\"ok\":true," + tarq::json_pair("zip", b64(bytes)) + "}"; }

TEST(ProgramFromReply, ArchivesAndTheirFaults) {
    const std::string big(5000, 'x');
    // The longest comment a 16-bit length allows puts the end record 22 + 65535 = 65557 bytes
    // before the end, the farthest a reader has to search. A broken "program" entry doesn't end
    // the search, as a later one with a sound header is taken. The pair of 4999 and 5000 around
    // the 5000 bytes of `big` shows that the stated size is an exact upper bound.
    struct Case {
        const char* name;
        std::string answer;
        std::string program; // "" : no usable program
    } cases[] = {
        {"deflated", zip_answer(archive({{}})), kProgram},
        {"stored", zip_answer(archive({{.method = 0}})), kProgram},
        {"after an unrelated entry", zip_answer(archive({{.name = "README.txt"}, {}})), kProgram},
        {"local extra field", zip_answer(archive({{.local_extra = std::string(9, '\0')}})), kProgram},
        {"zip wins over program",
         "{\"ok\":true," + tarq::json_pair("program", b64("other")) + "," + tarq::json_pair("zip", b64(archive({{}}))) + "}",
         kProgram},
        {"program alone", "{\"ok\":true," + tarq::json_pair("program", b64(kProgram)) + "}", kProgram},
        {"comment of 65535 bytes", zip_answer(archive({{}}, std::string(65535, 'c'))), kProgram},
        {"only program.exe", zip_answer(archive({{.name = "program.exe"}})), ""},
        {"22 bytes, no entries", zip_answer(archive({})), ""},
        {"shorter than an end record", zip_answer("PK\x05\x06"), ""},
        {"no end record", zip_answer(std::string(100, 'z')), ""},
        {"wrong local signature", zip_answer(archive({{.local_signature = 0x04034b51}})), ""},
        {"a later program with a sound header counts",
         zip_answer(archive({{.data = "bad", .local_signature = 0x12345678}, {.method = 0}})), kProgram},
        {"data past the end", zip_answer(archive({{.method = 0, .packed_size = 1 << 20}})), ""},
        {"inflates beyond its stated size", zip_answer(archive({{.data = big, .stated_size = 4999}})), ""},
        {"stated size exactly", zip_answer(archive({{.data = big, .stated_size = 5000}})), big},
        {"method 12", zip_answer(archive({{.method = 12}})), ""},
        {"zip not base64", "{\"ok\":true,\"zip\":\"not base64!\"}", ""},
        {"zip not a string", "{\"ok\":true,\"zip\":7}", ""},
        {"neither", "{\"ok\":true}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function answers in base64, not in raw bytes, and with an empty string when there is
        // no usable program.
        EXPECT_EQ(program_from_reply(c.answer), c.program.empty() ? "" : b64(c.program));
    }
}

// A deflate stream that stops short, or holds garbage, gives nothing.
TEST(ProgramBytesFromReply, AProgramPastTheLimitIsRefusedWithASentence) {
    const std::string too_large = "The test copy couldn't start: Tarq sent a program larger than 256 MiB, which Studio "
                                  "doesn't run.";
    // 257 MiB of zeros deflate to about 256 KB: the answer is small, what it unpacks to is not.
    const std::string past(std::size_t(257) << 20, '\0');
    // The sentence depends on what the archive claims. Stated as 1000 bytes, the entry passes the
    // size limit and then fails as damaged when it unpacks to more than that. Stated honestly as
    // 257 MiB, it is refused as too large.
    struct Case {
        const char* name;
        std::string answer;
        std::string refusal;
    } cases[] = {
        {"inflates past the limit while claiming less",
         zip_answer(archive({{.data = past, .stated_size = 1000}})),
         "The test copy couldn't start: Tarq sent a damaged program."},
        {"claims more than the limit", zip_answer(archive({{.data = past}})), too_large},
        {"within the limit", zip_answer(archive({{}})), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramBytes program = program_bytes_from_reply(c.answer);
        EXPECT_EQ(program.refusal, c.refusal);
        // A refusal comes with no bytes, so a caller can't run part of a refused program.
        EXPECT_EQ(program.bytes, c.refusal.empty() ? kProgram : "");
    }
}

TEST(ZipEntryData, DamagedStreamsGiveNothing) {
    const std::string whole = archive({{.data = std::string(3000, 'y')}});
    std::vector<ZipEntry> entries = zip_entries(whole);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(zip_entry_data(whole, entries[0]), std::string(3000, 'y'));
    ZipEntry cut = entries[0];
    // Half the packed bytes end the deflate stream before its last block is complete. The answer
    // must be nothing at all rather than the part that could be unpacked.
    cut.packed_size /= 2;
    EXPECT_EQ(zip_entry_data(whole, cut), std::nullopt);
    // The junk is stored so that archive() leaves it as it is; packing it would make a valid
    // stream. Switching the entry to method 8 afterwards has the raw 0xff bytes read as deflate,
    // whose first block then has the reserved type 3.
    const std::string junk = archive({{.data = "\xff\xff\xff\xff\xff", .method = 0}});
    std::vector<ZipEntry> junk_entries = zip_entries(junk);
    ASSERT_EQ(junk_entries.size(), 1u);
    junk_entries[0].method = 8;
    EXPECT_EQ(zip_entry_data(junk, junk_entries[0]), std::nullopt);
}

} // namespace

namespace {

using tarq::testing::ZipItem;
using tarq::testing::zip_build;

TEST(ZipExtractAll, UnpacksEveryEntryOrSaysWhyNot) {
    std::string damaged = zip_build({{"a.txt", "hello"}});
    // Stored data is found by its text. If it was packed, the data starts at 30 + 5 = 35, after
    // the fixed local header and the name "a.txt". One flipped bit there damages the content and
    // leaves the headers whole.
    damaged[damaged.find("hello") == std::string::npos ? 30 + 5 : damaged.find("hello")] ^= 1;
    std::string truncated_directory = zip_build({{"a.txt", "a"}, {"b.txt", "b"}});
    // The end record still counts two entries, so the directory now holds fewer readable records
    // than it promises. That has to fail as a whole, not unpack the one file that can be read.
    truncated_directory[truncated_directory.rfind("PK\x01\x02")] = 'X'; // the second directory record
    // An empty error means success. The others are only the start of the expected text, as the
    // rest may name paths or details. A file listed twice fails at the second write instead of
    // replacing the first.
    struct Case {
        const char* name;
        std::string archive;
        std::string error;
    } cases[] = {
        {"nested with unlisted parents", zip_build({{"x/y/z.txt", "z"}, {"run", "#!", 0100700}}), ""},
        {"empty", zip_build({}), "the archive holds nothing"},
        {"not a zip", "hello", "the archive is damaged: its directory can't be read whole"},
        {"a directory record missing", truncated_directory, "the archive is damaged: its directory can't be read whole"},
        {"the same file twice", zip_build({{"a.txt", "1"}, {"a.txt", "2"}}), "can't write"},
        {"damaged data", damaged, "the archive's entry \"a.txt\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarq::testing::TempDir dir;
        const std::string error = zip_extract_all(c.archive, dir.str());
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(tarq::testing::read_file(dir.path() / "x" / "y" / "z.txt"), "z");
            // The entry was packed with mode 0700 but comes out as 0755, so the mode in the
            // archive isn't copied bit for bit.
            EXPECT_EQ(std::filesystem::status(dir.path() / "run").permissions() & std::filesystem::perms::all,
                      std::filesystem::perms(0755));
        } else {
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        }
    }
}

} // namespace
