/*
 * Checks the runtime's hashing, HMAC, random and Base64 helpers against known vectors and against
 * each other. Raw bytes travel in std::string, so zero bytes and bytes above 0x7f are ordinary
 * data. The HMAC function takes its key as hex text, so tests that hold raw key bytes pass them
 * through hex_lower first, and one test covers how malformed key text is read. Two tests need a
 * process of their own: one expects the program to stop with an error, the other ends a process
 * while a thread is still hashing.
 */
#include "runtime/hash.h"

#include "runtime/failure.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarq;
using tarq::testing::run_child;
using tarq::testing::test_program;

namespace {
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// An empty string passes too, because all_of holds for an empty range, so callers check the length
// as well.
bool is_lower_hex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
} // namespace

TEST(HexLower, WritesTwoLowerCaseDigitsPerByte) {
    // The length is given because the literal starts with a zero byte; built from the pointer
    // alone, the string would be empty.
    EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(hex_lower(""), "");
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte.push_back(char(b));
    auto hex = hex_lower(every_byte);
    EXPECT_EQ(hex.size(), 512u);
    EXPECT_TRUE(is_lower_hex(hex));
    EXPECT_EQ(hex.substr(0, 6), "000102");
    // 512 digits less 506 leaves six, the last three bytes: 253, 254 and 255.
    EXPECT_EQ(hex.substr(506), "fdfeff");
}

// The 56-byte message is a padding edge: 56 bytes, one marker byte and eight length bytes make 65,
// so the padding spills into a second 64-byte block.
TEST(Sha256, MatchesStandardVectors) {
    struct Case {
        std::string message, hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {repeat('a', 1000000), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(sha256_hex(c.message), c.hex);
        EXPECT_EQ(hex_lower(sha256(c.message)), c.hex);
        EXPECT_EQ(sha256(c.message).size(), 32u);
    }
}

// RFC 4231, with each key given as the hex text Studio passes (the device secret's hex form).
TEST(HmacSha256, MatchesRfc4231WithHexTextKeys) {
    std::string key4;
    for (int b = 1; b <= 25; ++b)
        key4.push_back(char(b));
    struct Case {
        std::string name, key, data, mac;
    } cases[] = {
        {"1", repeat('\x0b', 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", repeat('\xaa', 20), repeat('\xdd', 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", key4, repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"5 (compared truncated)", repeat('\x0c', 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {"6", repeat('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", repeat('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("test case " + c.name);
        // The function decodes its key from hex text, so the raw key bytes must be encoded first;
        // the data goes in as it is.
        auto mac = hmac_sha256_hex(hex_lower(c.key), c.data);
        EXPECT_EQ(mac.size(), 64u);
        EXPECT_TRUE(is_lower_hex(mac));
        // Comparing only as many digits as the case lists lets case 5 hold 32 of the 64; for the
        // others this is the whole value.
        EXPECT_EQ(mac.substr(0, c.mac.size()), c.mac);
    }
}

// Each case names a clean key that must give the same MAC as the odd key text. Pairs are cut first
// and judged afterwards: "0zz0" splits into "0z" and "z0", both bad, so the key is empty, although
// a filter that dropped single bad letters would have read "00".
TEST(HmacSha256, ReadsTheKeyTextInFixedHexPairs) {
    const std::string message = "POST\n/v1/check\n1700000000\nnonce";
    const std::string key = "0b1c2d3e4f5a6b7c8d9eafb0";
    const std::string empty_key_mac = hmac_sha256_hex("", message);
    struct Case {
        std::string what, key_text, same_as;
    } cases[] = {
        {"upper case digits", "0B1C2D3E4F5A6B7C8D9EAFB0", key},
        {"mixed case digits", "0b1C2d3E4f5A6b7C8d9EaFb0", key},
        {"odd length drops the last character", key + "7", key},
        {"a first pair beyond f is skipped", "zz" + key, key},
        {"a bad pair in the middle is skipped", key.substr(0, 8) + "g0" + key.substr(8), key},
        {"a multi-byte character is one bad pair", "é" + key, key},
        {"each pair holding one bad letter is skipped", "0zz0", ""},
        {"a lone character is no pair", "a", ""},
        {"bytes of split characters are skipped", "a\xc3\xa9" "b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hmac_sha256_hex(c.key_text, message), hmac_sha256_hex(c.same_as, message));
    }
    // The pairs count from fixed offsets: one stray character shifts every pair after it.
    EXPECT_NE(hmac_sha256_hex("x" + key, message), hmac_sha256_hex(key, message));
    // Without this, a decoder that threw away every key would pass all the equalities above.
    EXPECT_NE(hmac_sha256_hex(key, message), empty_key_mac);
    EXPECT_EQ(hmac_sha256_hex("", ""), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// HMAC uses a key of up to one 64-byte block as it is and replaces a longer one by its SHA-256.
// Passing the hash as the key therefore gives the same MAC at 65 and 200 bytes, but a different
// one at 64.
TEST(HmacSha256, HashesOnlyKeysLongerThanOneBlock) {
    const std::string message = "body";
    for (std::size_t length : {64u, 65u, 200u}) {
        SCOPED_TRACE(length);
        std::string key;
        for (std::size_t i = 0; i < length; ++i)
            key.push_back(char(i * 7 + 3));
        bool hashed = hmac_sha256_hex(hex_lower(key), message) == hmac_sha256_hex(hex_lower(sha256(key)), message);
        EXPECT_EQ(hashed, length > 64);
    }
}

TEST(RandomBytes, GivesTheCountAskedForFromTheKernel) {
    EXPECT_EQ(random_bytes(0), "");
    EXPECT_EQ(random_bytes(1).size(), 1u);
    EXPECT_EQ(random_bytes(48).size(), 48u);
    // Far more than one getrandom call hands out: the tail must be filled too, not left zero.
    const std::size_t big = std::size_t(40) << 20;
    // Linux hands out at most 32 MiB less one byte per getrandom call, so 40 MiB takes at least
    // two.
    auto bytes = random_bytes(big);
    ASSERT_EQ(bytes.size(), big);
    auto tail = std::string_view(bytes).substr(big - 65536);
    // Random data holds about 65536 / 256 = 256 zero bytes here, so 1024 leaves ample room for
    // chance, while an unfilled tail would count 65536.
    EXPECT_LT(std::count(tail.begin(), tail.end(), '\0'), 1024);
}

TEST(RandomHex, GivesThirtyTwoLowerHexCharactersThatDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto value = random_hex();
        EXPECT_EQ(value.size(), 32u);
        EXPECT_TRUE(is_lower_hex(value)) << value;
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(RandomBytes, FailsRatherThanFallingBackWhenTheKernelRefuses) {
    // The failure ends the whole process, so it is provoked in a child and judged by its exit code
    // and error output.
    auto child = run_child({test_program("random_denied")});
    EXPECT_EQ(child.exit_code, 101) << child.err;
    EXPECT_EQ(child.out, "");
    EXPECT_NE(child.err.find("Tarq runtime error at "), std::string::npos) << child.err;
    EXPECT_NE(child.err.find(": secure random numbers unavailable: "), std::string::npos) << child.err;
}

// The bytes fb ff split into the six-bit values 62, 63 and 60, which reach both characters where
// the alphabets differ: "+/8" against "-_8". The standard form is padded with "=", the other is
// not.
TEST(Base64, EncodesBothAlphabets) {
    struct Case {
        std::string bytes, standard, url_safe;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff", "+/8=", "-_8"},
        {"\xfb\xef\xbe", "++++", "----"},
        {"\xff\xff\xff", "////", "____"},
        {std::string("\0", 1), "AA==", "AA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(base64_encode(Base64::Standard, c.bytes), c.standard);
        EXPECT_EQ(base64_encode(Base64::UrlSafe, c.bytes), c.url_safe);
    }
}

// Padded length is four per started group of three bytes: 1000 bytes make 334 groups, so 1336.
// Unpadded, the last group's single byte needs only two characters: 333 * 4 + 2 = 1334.
TEST(Base64, LengthsFollowTheVariant) {
    struct Case {
        std::size_t bytes, standard, url_safe;
    } cases[] = {{1, 4, 2}, {2, 4, 3}, {3, 4, 4}, {32, 44, 43}, {48, 64, 64}, {1000, 1336, 1334}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto bytes = random_bytes(c.bytes);
        auto standard = base64_encode(Base64::Standard, bytes);
        auto url_safe = base64_encode(Base64::UrlSafe, bytes);
        EXPECT_EQ(standard.size(), c.standard);
        EXPECT_EQ(url_safe.size(), c.url_safe);
        EXPECT_EQ(standard.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(url_safe.find_first_of("+/=\r\n"), std::string::npos);
    }
}

// A job thread may still be signing a request when the process ends: the end never crashes it.
TEST(Sha256, AProcessEndingWhileAThreadHashesExitsCleanly) {
    // The crash would depend on where the thread is when the exit begins, so one run proves
    // little.
    for (int run = 0; run < 30; ++run) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The thread must be detached: destroying a joinable std::thread would terminate the
            // child by itself.
            std::thread([] {
                for (;;) {
                    tarq::hmac_sha256_hex("00ff", "a message to sign");
                    tarq::sha256("{}");
                }
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // std::exit runs exit handlers and static destructors while the other thread goes on
            // hashing, which is the overlap under test.
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status has a meaning only after a normal exit, so a death by signal stops the
        // test here.
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
