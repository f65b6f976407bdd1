// Size caps of Core answers and the cut of texts taken from answers.
#include "studio/account/answers.h"

namespace studio {

using namespace tarq;

std::uint64_t core_answer_cap_for(std::string_view path) {
    return path == "/v1/compile" ? compile_answer_cap : core_answer_cap;
}

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The byte length of the first `max_chars` characters, or npos when the text is not longer.
std::size_t cut_point(std::string_view text, std::size_t max_chars) {
    if (text.size() <= max_chars)
        return std::string_view::npos;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (is_continuation(text[at]))
            continue;
        if (chars == max_chars)
            return at;
        ++chars;
    }
    return std::string_view::npos;
}

} // namespace

Text answer_text_cut(std::string_view text, std::size_t max_chars) {
    const std::size_t cut = cut_point(text, max_chars);
    if (cut == std::string_view::npos)
        return Text(text);
    return Text(text.substr(0, cut)) + "…";
}

Text answer_lines_cut(std::string_view text, std::size_t max_chars) {
    Text out;
    out.reserve(text.size());
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        const std::string_view line = text.substr(from, end == std::string_view::npos ? end : end - from);
        const std::size_t cut = cut_point(line, max_chars);
        if (cut == std::string_view::npos)
            out += line;
        else
            out += Text(line.substr(0, cut)) + "…";
        if (end == std::string_view::npos)
            break;
        out += '\n';
        from = end + 1;
    }
    return out;
}

} // namespace studio
