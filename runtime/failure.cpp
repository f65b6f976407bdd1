// Runtime failures, the first-failure error line and source positions of generated code.
#include "runtime/failure.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>

namespace tarq {
namespace {
// Raises failures as exceptions that carry a source position, and turns those handed to a panic
// hook into one line on stderr. The checked arithmetic goes through overflow_fail to fail, which
// throws; the three hooks meet in print_error_line, where this flag lets the first caller print.
// It is never set back, so later failures stay silent. Apart from that, source_position and
// source_file_name map generated lines back to source files through a delta table.
std::atomic<bool> s_first_failure{true};
} // namespace

// The base class is initialised first and copies `message`; only then is it moved into m_message.
Failure::Failure(std::string message, std::string file, std::uint32_t line)
    : std::runtime_error(message), m_message(std::move(message)), m_file(std::move(file)), m_line(line) {}

void fail(std::string message, std::source_location loc) {
    throw Failure(std::move(message), loc.file_name(), loc.line());
}

// For example, "the index is 18446744073709551615" becomes "the index is -1 (negative)", with the
// text after the digits kept.
std::string rewrite_negative_index(std::string_view message) {
    static constexpr std::string_view marker = "the index is ";
    auto at = message.find(marker);
    if (at == std::string_view::npos)
        return std::string(message);
    auto digits_start = at + marker.size();
    auto digits_end = digits_start;
    while (digits_end < message.size() && message[digits_end] >= '0' && message[digits_end] <= '9')
        ++digits_end;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(message.data() + digits_start, message.data() + digits_end, value);
    // Left as it is when no digit follows the marker, when the number does not fit 64 bits, or
    // when it is below 2^63 and so is a plausible index.
    if (digits_end == digits_start || ec != std::errc() || ptr != message.data() + digits_end
        || value < (std::uint64_t(1) << 63))
        return std::string(message);
    std::string out(message.substr(0, digits_start));
    out += std::to_string(static_cast<std::int64_t>(value));
    out += " (negative)";
    out += message.substr(digits_end);
    return out;
}

static void print_error_line(std::string_view file, std::uint64_t line, std::string_view message) {
    // Only the first failure of the run prints: later ones are usually consequences of it.
    if (!s_first_failure.exchange(false))
        return;
    std::string text = "Tarq runtime error at ";
    text += file;
    text += ':';
    text += std::to_string(line);
    text += ": ";
    text += rewrite_negative_index(message);
    text += '\n';
    // One write under stdio's lock keeps the line whole among other threads' output.
    flockfile(stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    funlockfile(stderr);
}

void panic_hook(const Failure& failure) {
    print_error_line(failure.file(), failure.line(), failure.message());
}

void panic_hook_unknown() {
    print_error_line("?", 0, "error");
}

void panic_hook_exception(const std::exception& error) {
    print_error_line("?", 0, error.what());
}

std::uint64_t source_position(const SourceMap& map, std::uint64_t generated_line) {
    if (generated_line <= map.runtime_lines)
        return 0;
    std::uint64_t wanted = generated_line - map.runtime_lines;
    std::int64_t sum = 0;
    std::size_t at = 0;
    for (std::uint64_t k = 0; k < wanted; ++k) {
        std::uint64_t raw = 0;
        int shift = 0;
        for (;;) {
            if (at >= map.deltas.size())
                return 0;
            auto byte = static_cast<unsigned char>(map.deltas[at++]);
            // Seven bits per byte, lowest first: AC 02 gives 44 + 256 = 300. Shifting by 64 or
            // more would be undefined, so further bytes are consumed but add nothing.
            if (shift < 64)
                raw |= std::uint64_t(byte & 0x7f) << shift;
            shift += 7;
            if (!(byte & 0x80))
                break;
        }
        // Zigzag puts the sign in the lowest bit: 6 is +3, 5 is -3.
        std::int64_t delta = (raw & 1) ? -static_cast<std::int64_t>((raw + 1) / 2) : static_cast<std::int64_t>(raw / 2);
        sum += delta;
    }
    return static_cast<std::uint64_t>(sum);
}

std::string_view source_file_name(const SourceMap& map, std::uint64_t position) {
    auto index = position / 100000;
    return index < map.files.size() ? map.files[index] : std::string_view("?");
}

void overflow_fail(std::string_view op, std::source_location loc) {
    std::string message = "attempt to ";
    message += op;
    message += " with overflow";
    // Passing `loc` on reports the arithmetic's caller; the default argument would name this line.
    fail(std::move(message), loc);
}

std::int64_t checked_add(std::int64_t a, std::int64_t b, std::source_location loc) {
    std::int64_t out;
    // The builtin returns true when the exact sum does not fit; overflow_fail then throws, so the
    // wrapped value in `out` is never returned.
    if (__builtin_add_overflow(a, b, &out))
        overflow_fail("add", loc);
    return out;
}

std::int64_t checked_sub(std::int64_t a, std::int64_t b, std::source_location loc) {
    std::int64_t out;
    if (__builtin_sub_overflow(a, b, &out))
        overflow_fail("subtract", loc);
    return out;
}

std::int64_t checked_mul(std::int64_t a, std::int64_t b, std::source_location loc) {
    std::int64_t out;
    // 2^62 * 2 fails, being one above the maximum, while -2^62 * 2 is exactly the minimum and
    // passes.
    if (__builtin_mul_overflow(a, b, &out))
        overflow_fail("multiply", loc);
    return out;
}

} // namespace tarq
