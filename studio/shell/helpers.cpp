// The path, text and version helpers: pure functions of their texts, exact at the edges (empty
// texts, separators at either end), because every area relies on the same answers.
#include "studio/shell/shell.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/unicode.h"

#include <charconv>
#include <cmath>
#include <limits>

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

double time_strict(std::string_view text) { return text_to_float(text.empty() ? "0" : text); }

double time_or_zero(std::string_view text) {
    Text trimmed = text_trim(text);
    if (trimmed.size() == 3 && text_lower(trimmed) == "inf")
        return std::numeric_limits<double>::infinity();
    std::optional<double> value = text_to_float_or_none(trimmed);
    return value && std::isfinite(*value) ? *value : 0.0;
}

Text shortest_decimal(double value) {
    char buffer[400];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return Text(buffer, end);
}

} // namespace studio
