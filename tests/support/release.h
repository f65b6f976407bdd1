#pragma once
// Releases for the updater's tests: zip archives with chosen names and Unix modes, manifests signed
// with the build folder's throwaway release key, and a TestServer answering the release paths.
#include "tests/support/test_server.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarq::testing {

struct ZipItem {
    std::string name;
    std::string data;
    std::uint32_t mode = 0100644; // Unix type and permission bits, recorded as a Unix zipper does
};

// Raw deflate (no zlib header) of the bytes, as zip entries hold them.
std::string raw_deflate(std::string_view data);
// Little-endian 16- and 32-bit fields, as zip records write them.
void put_le16(std::string& out, std::uint32_t v);
void put_le32(std::string& out, std::uint32_t v);

// A zip archive of the items, deflated, with their CRC-32 values.
std::string zip_build(const std::vector<ZipItem>& items);

// False in a build with a real release key: there is no private half to sign with.
bool release_key_available();
// The base64 RSA PKCS#1 v1.5 SHA-256 signature of the bytes by the throwaway key.
std::string release_sign(std::string_view bytes);

struct Release {
    std::string manifest;  // served as "/studio.json"
    std::string signature; // served as "/studio.json.sig"
    std::string archive;   // served as "/dl/Tarq-Studio-linux-x86_64.zip"
};

// A signed release of the version whose manifest names the archive's SHA-256.
Release release_of(std::string_view version, std::string archive);
// GET handlers on the server for the release's three paths (queries ignored).
void serve_release(TestServer& server, const Release& release);

} // namespace tarq::testing
