// Strict standard base64 decoding: the "=" fill is required and the unused bits of the last
// symbol must be zero, so every byte string has exactly one accepted text.
#include "runtime/base64_decode.h"

#include <array>
#include <cstdint>

namespace tarq {
namespace {

constexpr std::uint8_t no_symbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
    std::array<std::uint8_t, 256> values{};
    values.fill(no_symbol);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}

constexpr auto s_symbol_values = make_symbol_values();

std::uint8_t symbol_value(char c) { return s_symbol_values[static_cast<unsigned char>(c)]; }

std::string symbol_error(std::string_view kind, char c, std::size_t offset) {
    return std::string(kind) + " " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
           std::to_string(offset) + ".";
}

Base64Decoded failed(std::string error) { return {std::string(), std::move(error)}; }

} // namespace

Base64Decoded base64_decode_strict(std::string_view text) {
    const std::size_t n = text.size();
    // A stray last character (often a line break) is the likelier fault than the length it causes.
    if (n % 4 == 1 && text[n - 1] != '=' && symbol_value(text[n - 1]) == no_symbol)
        return failed(symbol_error("Invalid symbol", text[n - 1], n - 1));

    std::string bytes;
    bytes.reserve(n / 4 * 3);
    std::uint32_t bits = 0;   // the symbols of the current group, six bits each
    std::size_t in_group = 0;
    std::size_t fill = 0, first_fill = 0, last_symbol = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '=') {
            // "=" only ever stands in the last two places of a group; report the first of a run.
            if (i % 4 < 2)
                return failed(symbol_error("Invalid symbol", '=', fill ? first_fill : i));
            if (fill++ == 0)
                first_fill = i;
            continue;
        }
        if (fill)
            return failed(symbol_error("Invalid symbol", '=', first_fill));
        const std::uint8_t value = symbol_value(c);
        if (value == no_symbol)
            return failed(symbol_error("Invalid symbol", c, i));
        bits = bits << 6 | value;
        last_symbol = i;
        if (++in_group == 4) {
            bytes += static_cast<char>(bits >> 16);
            bytes += static_cast<char>(bits >> 8);
            bytes += static_cast<char>(bits);
            bits = 0;
            in_group = 0;
        }
    }
    if (n % 4 == 1)
        return failed("Invalid input length: " + std::to_string(n));
    if (n % 4 != 0)
        return failed("Invalid padding");
    // in_group is 0 (a full last group), 2 (one byte) or 3 (two bytes) here.
    if (in_group == 2) {
        if (bits & 0xF)
            return failed(symbol_error("Invalid last symbol", text[last_symbol], last_symbol));
        bytes += static_cast<char>(bits >> 4);
    } else if (in_group == 3) {
        if (bits & 0x3)
            return failed(symbol_error("Invalid last symbol", text[last_symbol], last_symbol));
        bytes += static_cast<char>(bits >> 10);
        bytes += static_cast<char>(bits >> 2);
    }
    return {std::move(bytes), std::string()};
}

} // namespace tarq
