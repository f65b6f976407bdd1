// The path, text and version helpers: pure functions of their texts, exact at the edges (empty
// texts, separators at either end), because every area relies on the same answers.
#include "studio/shell/shell.h"

#include "runtime/numbers.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

std::string_view studio_version() { return TARQ_STUDIO_VERSION; }

bool version_newer(std::string_view a, std::string_view b) {
    Splitter pieces_a(a, "."), pieces_b(b, ".");
    for (;;) {
        auto piece_a = pieces_a.next(), piece_b = pieces_b.next();
        if (!piece_a && !piece_b)
            return false;
        std::int64_t x = piece_a ? text_to_int_or(text_trim(*piece_a), 0) : 0;
        std::int64_t y = piece_b ? text_to_int_or(text_trim(*piece_b), 0) : 0;
        if (x != y)
            return x > y;
    }
}

Text last_pipe_field(std::string_view line) {
    std::size_t bar = line.rfind('|');
    return bar == std::string_view::npos ? Text() : text_trim(line.substr(bar + 1));
}

Text file_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return Text(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Text parent_path(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A separator goes in only after a non-empty result, so leading empty pieces vanish while
    // empty pieces after the first real one keep theirs ("a//b/c" gives "a//b").
    std::size_t first = path.find_first_not_of('/');
    return first >= slash ? Text() : Text(path.substr(first, slash - first));
}

Text current_project() { return state_get("proj"); }

} // namespace studio
