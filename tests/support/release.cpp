// Test releases: archives, signatures by the throwaway key, and their server.
#include "tests/support/release.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tarq::testing {
// Low byte first: 0x0314 becomes the bytes 14 03. Bits above the lowest 16 are dropped.
void put_le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8 & 0xff);
}
// The low half goes first, so 0x04034b50 becomes 50 4b 03 04, the "PK" mark that starts a zip
// entry.
void put_le32(std::string& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}

std::string raw_deflate(std::string_view data) {
    z_stream stream{};
    // Negative window bits make zlib leave out its header and checksum, which zip entries don't
    // have.
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can reach, so a single deflate call with
    // Z_FINISH has room to complete; the string is cut to the real length afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Builds two strings in one pass: out takes each entry's local header and data, directory takes
// the matching central record. The directory is appended after the last entry, followed by the end
// record that tells readers where it starts. Sizes and offsets are 32-bit and the item count
// 16-bit, as in plain zip without the 64-bit extension.
std::string zip_build(const std::vector<ZipItem>& items) {
    std::string out, directory;
    for (const ZipItem& item : items) {
        const std::string packed = raw_deflate(item.data);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        // Local and central headers hold these fields in the same order, so they are built once:
        // version 2.0, no flags, method 8 (deflate), no time or date, the CRC of the unpacked
        // data, both sizes and the name's length.
        std::string common; // from "version needed" to the extra field's length
        put_le16(common, 20), put_le16(common, 0), put_le16(common, 8), put_le32(common, 0), put_le32(common, crc);
        put_le32(common, static_cast<std::uint32_t>(packed.size())), put_le32(common, static_cast<std::uint32_t>(item.data.size()));
        put_le16(common, static_cast<std::uint32_t>(item.name.size())), put_le16(common, 0);
        // Taken before the local header is added, because the central record must point at that
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        put_le32(out, 0x04034b50);
        out += common + item.name + packed;
        put_le32(directory, 0x02014b50);
        // The high byte 3 stands for Unix and tells readers to take the mode from the external
        // attributes below.
        put_le16(directory, 0x0314); // made by Unix
        directory += common;
        put_le16(directory, 0), put_le16(directory, 0), put_le16(directory, 0);
        // The Unix mode sits in the upper 16 bits: 0100644 is 0x81A4 and is stored as 0x81A40000.
        put_le32(directory, item.mode << 16), put_le32(directory, offset);
        directory += item.name;
    }
    // The directory's start offset, so it must be read before the directory is appended.
    const auto at = static_cast<std::uint32_t>(out.size());
    out += directory;
    put_le32(out, 0x06054b50), put_le16(out, 0), put_le16(out, 0);
    // The count is written twice: entries on this disk and entries in all, equal in a single-file
    // archive.
    put_le16(out, static_cast<std::uint32_t>(items.size())), put_le16(out, static_cast<std::uint32_t>(items.size()));
    put_le32(out, static_cast<std::uint32_t>(directory.size())), put_le32(out, at), put_le16(out, 0);
    return out;
}

bool release_key_available() {
    return std::string_view(TARQ_RELEASE_TEST_KEY) != "";
}

std::string release_sign(std::string_view bytes) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(TARQ_RELEASE_TEST_KEY, "r"), std::fclose);
    if (!file)
        throw std::runtime_error("no test release key at " TARQ_RELEASE_TEST_KEY);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t size = 0;
    // The tests run left to right, so a missing key or context is caught before it is used. The
    // call with a null buffer only asks for the largest signature size.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &size, nullptr, 0) != 1)
        throw std::runtime_error("can't sign with the test release key");
    std::string signature(size, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())
        != 1)
        throw std::runtime_error("can't sign with the test release key");
    // The second call set size to the length actually written.
    signature.resize(size);
    return base64_encode(Base64::Standard, signature);
}

// The signature covers the exact manifest bytes, so changing the manifest afterwards makes it
// invalid. The archive is moved last because its hash is needed first.
Release release_of(std::string_view version, std::string archive) {
    Release release;
    release.manifest = "{" + json_pair("version", version) + ",\"files\":{\"Tarq-Studio-linux-x86_64.zip\":{"
                       + json_pair("sha256", sha256_hex(archive)) + "}}}";
    release.signature = release_sign(release.manifest);
    release.archive = std::move(archive);
    return release;
}

void serve_release(TestServer& server, const Release& release) {
    auto reply = [](std::string body) {
        // Each handler keeps its own copy of the body, so the Release may be destroyed while the
        // server still answers.
        return [body](const TestRequest&) { return TestReply(200, body, "application/octet-stream"); };
    };
    server.on("GET", "/studio.json", reply(release.manifest));
    server.on("GET", "/studio.json.sig", reply(release.signature));
    server.on("GET", "/dl/Tarq-Studio-linux-x86_64.zip", reply(release.archive));
}

} // namespace tarq::testing
