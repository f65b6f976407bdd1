#pragma once
// Taking answers from outside: how many bytes each kind of Core answer may bring, and texts taken
// from an answer cut to what shows them, so that no answer can fill the memory or hold the window.
#include "runtime/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace studio {

// The Core's answers are small JSON documents: 16 MiB, decoded, is far more than any of them needs.
inline constexpr std::uint64_t core_answer_cap = std::uint64_t(16) << 20;
// A compiled program, unpacked, is at most 256 MiB; its archive is little larger.
inline constexpr std::uint64_t program_archive_limit = (std::uint64_t(256) << 20) + (std::uint64_t(1) << 20);
// A compile answer carries the archive in base64 (4 bytes for every 3, and JSON may escape its
// slashes), with a few MiB for the rest of the answer.
inline constexpr std::uint64_t compile_answer_cap =
    (program_archive_limit + 2) / 3 * 4 + program_archive_limit / 32 + (std::uint64_t(8) << 20);
// The cap of the answer to a request to this Core path.
std::uint64_t core_answer_cap_for(std::string_view path);

// How many characters of an answer's text the places that show it take.
inline constexpr std::size_t title_chars = 300;          // a title, a version, a name
inline constexpr std::size_t sentence_chars = 2'000;     // a message shown in a line or a toast
inline constexpr std::size_t message_line_chars = 4'000; // one line of a Check answer
inline constexpr std::size_t paragraph_chars = 40'000;   // a notice, a paragraph of the terms

// The text cut after `max_chars` characters, with "…" where it was cut; unchanged when shorter.
tarq::Text answer_text_cut(std::string_view text, std::size_t max_chars);
// Every line of the text cut so.
tarq::Text answer_lines_cut(std::string_view text, std::size_t max_chars);

} // namespace studio
