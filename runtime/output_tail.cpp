// Keeping the end of an output within its limits.
#include "runtime/output_tail.h"

#include <algorithm>

namespace tarq {

void OutputTail::append(std::string_view bytes) {
    m_text.append(bytes);
    m_newlines += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    if (m_text.size() > 2 * m_max_bytes || m_newlines > 2 * m_max_lines)
        trim();
}

std::string& OutputTail::text() {
    trim();
    return m_text;
}

void OutputTail::trim() {
    std::size_t cut = 0;
    if (m_text.size() > m_max_bytes) {
        cut = m_text.size() - m_max_bytes;
        // Whole lines are kept where there are any; one endless line keeps its end.
        const std::size_t end = m_text.find('\n', cut);
        if (end != std::string::npos && end + 1 < m_text.size())
            cut = end + 1;
    }
    std::size_t newlines = m_newlines - static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + cut, '\n'));
    m_dropped += m_newlines - newlines;
    // A last line without its line break counts too.
    const bool open_line = !m_text.empty() && m_text.back() != '\n';
    std::size_t lines = newlines + (open_line ? 1 : 0);
    while (lines > m_max_lines) {
        cut = m_text.find('\n', cut) + 1;
        --lines;
        --newlines;
        ++m_dropped;
    }
    m_text.erase(0, cut);
    m_newlines = newlines;
}

std::string output_with_dropped_note(std::string kept, std::uint64_t dropped, std::size_t max_lines) {
    if (dropped == 0)
        return kept;
    return "[… " + std::to_string(dropped) + " earlier lines dropped: the output keeps its last " +
           std::to_string(max_lines) + " lines]\n" + kept;
}

} // namespace tarq
