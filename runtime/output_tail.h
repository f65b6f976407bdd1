#pragma once
// The end of a program's output, kept within a number of lines and of bytes while it grows, so that
// a program that prints without end cannot fill the memory. Any thread; one object per thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarq {

class OutputTail {
public:
    OutputTail(std::size_t max_lines, std::size_t max_bytes) : m_max_lines(max_lines), m_max_bytes(max_bytes) {}

    // Appends, dropping the oldest lines once the text holds about twice what is kept: each byte is
    // looked at a bounded number of times, however much is printed.
    void append(std::string_view bytes);
    // The kept part of the output, whole lines when it has any, at most max_lines and max_bytes.
    std::string& text();
    // The lines dropped before the kept text.
    std::uint64_t dropped_lines() const { return m_dropped; }

private:
    void trim();

    std::size_t m_max_lines;
    std::size_t m_max_bytes;
    std::string m_text;
    std::size_t m_newlines = 0; // in m_text
    std::uint64_t m_dropped = 0;
};

// The output's kept lines after one line saying how many earlier ones were dropped (none when none).
std::string output_with_dropped_note(std::string kept, std::uint64_t dropped, std::size_t max_lines);

} // namespace tarq
