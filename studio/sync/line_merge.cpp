// The three-way line merge of three texts and the line differ beneath it: plain text in, plain
// text out, fully determined by the inputs. Needs nothing of Studio, so the merge3 command of the
// benchmarks is built from this file alone.
#include "studio/sync/sync.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace studio {

using namespace tarq;

namespace {

// Above this many table cells, or this many steps of the O(ND) search, two lists are "too large".
constexpr std::int64_t s_diff_limit = 2'000'000;

using Lines = std::vector<std::string_view>;

// The table's memory, kept across the two diffs of one merge: it is the merge's main cost, most
// of it the system handing out fresh pages. Cells are 16 bits while no count can pass 65535.
struct DiffScratch {
    std::unique_ptr<std::uint32_t[]> cells;
    std::size_t capacity = 0;
    std::uint32_t* take(std::size_t count) {
        if (count > capacity) {
            cells.reset(new std::uint32_t[count]); // not zeroed: every cell read is written first
            capacity = count;
        }
        return cells.get();
    }
};

// Each middle line as a number, equal numbers for equal lines: the table compares numbers.
struct LineIds {
    std::vector<std::uint32_t> a, b;
    bool common = false; // some line is in both middles
};

LineIds number_lines(const Lines& a, const Lines& b, std::int64_t p, std::int64_t n, std::int64_t m) {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(static_cast<std::size_t>(n + m));
    LineIds out;
    auto id = [&](std::string_view line) { return ids.emplace(line, static_cast<std::uint32_t>(ids.size())).first->second; };
    for (std::int64_t i = 0; i < n; ++i)
        out.a.push_back(id(a[p + i]));
    const std::size_t a_distinct = ids.size();
    for (std::int64_t j = 0; j < m; ++j) {
        out.b.push_back(id(b[p + j]));
        out.common = out.common || out.b.back() < a_distinct;
    }
    return out;
}

template <class Cell>
void fill_table(const LineIds& ids, std::int64_t n, std::int64_t m, Cell* table) {
    const std::int64_t width = m + 1;
    for (std::int64_t j = 0; j <= m; ++j)
        table[n * width + j] = 0;
    for (std::int64_t i = n - 1; i >= 0; --i) {
        Cell* row = table + i * width;
        const Cell* below = row + width;
        const std::uint32_t line = ids.a[static_cast<std::size_t>(i)];
        const std::uint32_t* other = ids.b.data();
        row[m] = 0;
        for (std::int64_t j = m - 1; j >= 0; --j)
            row[j] = line == other[j] ? Cell(below[j + 1] + 1) : std::max(below[j], row[j + 1]);
    }
}

// The longest-common-subsequence table over the two middles, walked as the sync has always walked
// it: on a tie a line of the other list goes first.
template <class Cell>
void walk_table(const Lines& a, const Lines& b, std::int64_t p, std::int64_t n, std::int64_t m, const Cell* table,
                std::vector<std::int64_t>& script) {
    const std::int64_t width = m + 1;
    auto at = [&](std::int64_t i, std::int64_t j) { return table[i * width + j]; };
    std::int64_t i = 0, j = 0, hi = 0, hj = 0;
    bool open = false;
    while (i < n || j < m) {
        if (i < n && j < m && a[p + i] == b[p + j]) {
            if (open)
                script.insert(script.end(), {p + hi, p + i, p + hj, p + j});
            open = false;
            ++i;
            ++j;
            continue;
        }
        if (!open) {
            open = true;
            hi = i;
            hj = j;
        }
        if (j == m)
            ++i;
        else if (i == n)
            ++j;
        else if (at(i, j + 1) >= at(i + 1, j))
            ++j;
        else
            ++i;
    }
    if (open)
        script.insert(script.end(), {p + hi, p + n, p + hj, p + m});
}

void table_diff(const Lines& a, const Lines& b, std::int64_t p, std::int64_t n, std::int64_t m,
                std::vector<std::int64_t>& script, DiffScratch& scratch) {
    const std::size_t cells = static_cast<std::size_t>((n + 1) * (m + 1));
    const LineIds ids = number_lines(a, b, p, n, m);
    // With no line in common every count is 0, and the walk takes all of the other list's lines
    // first: one hunk over both middles, without a table.
    if (!ids.common) {
        script.insert(script.end(), {p, p + n, p, p + m});
        return;
    }
    if (std::min(n, m) <= 0xFFFF) {
        auto* table = reinterpret_cast<std::uint16_t*>(scratch.take((cells + 1) / 2));
        fill_table(ids, n, m, table);
        walk_table(a, b, p, n, m, table, script);
    } else {
        std::uint32_t* table = scratch.take(cells);
        fill_table(ids, n, m, table);
        walk_table(a, b, p, n, m, table, script);
    }
}

// Myers' O(ND) difference in linear space (the middle snake, divided and conquered), for middles
// whose table would be too large. Collects the matched line pairs in order; false once the search
// has taken more than the step limit.
class OndDiff {
public:
    OndDiff(const Lines& a, const Lines& b) : m_a(a), m_b(b) {}
    bool run(std::int64_t a0, std::int64_t n, std::int64_t b0, std::int64_t m) {
        m_forward.assign(static_cast<std::size_t>(2 * (n + m) + 3), 0);
        m_backward.assign(m_forward.size(), 0);
        return compare(a0, n, b0, m);
    }
    const std::vector<std::pair<std::int64_t, std::int64_t>>& matches() const { return m_matches; }

private:
    struct Snake {
        std::int64_t x, y, u, v, d;
    };

    bool spend(std::int64_t steps) { return (m_steps += steps) <= s_diff_limit; }
    void match(std::int64_t a0, std::int64_t b0, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i)
            m_matches.emplace_back(a0 + i, b0 + i);
    }

    bool compare(std::int64_t a0, std::int64_t n, std::int64_t b0, std::int64_t m) {
        if (n == 0 || m == 0)
            return true;
        Snake s{};
        if (!middle_snake(a0, n, b0, m, s))
            return false;
        if (s.d > 1) {
            if (!compare(a0, s.x, b0, s.y))
                return false;
            match(a0 + s.x, b0 + s.y, s.u - s.x);
            return compare(a0 + s.u, n - s.u, b0 + s.v, m - s.v);
        }
        // At most one line more on one side: the shorter list is the longer one less that line.
        std::int64_t i = 0, j = 0;
        while (i < n && j < m) {
            if (m_a[a0 + i] == m_b[b0 + j]) {
                m_matches.emplace_back(a0 + i, b0 + j);
                ++i;
                ++j;
            } else if (n > m) {
                ++i;
            } else {
                ++j;
            }
        }
        return spend(n + m);
    }

    bool middle_snake(std::int64_t a0, std::int64_t n, std::int64_t b0, std::int64_t m, Snake& out) {
        const std::int64_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        const std::int64_t max = (n + m + 1) / 2;
        const std::int64_t offset = max + 1;
        auto f = [&](std::int64_t k) -> std::int64_t& { return m_forward[static_cast<std::size_t>(k + offset)]; };
        auto r = [&](std::int64_t k) -> std::int64_t& { return m_backward[static_cast<std::size_t>(k + offset)]; };
        f(1) = 0;
        r(1) = 0;
        for (std::int64_t d = 0; d <= max; ++d) {
            if (!spend(2 * d + 2))
                return false;
            for (std::int64_t k = -d; k <= d; k += 2) {
                std::int64_t x = (k == -d || (k != d && f(k - 1) < f(k + 1))) ? f(k + 1) : f(k - 1) + 1;
                std::int64_t y = x - k;
                const std::int64_t x0 = x, y0 = y;
                while (x < n && y < m && m_a[a0 + x] == m_b[b0 + y]) {
                    ++x;
                    ++y;
                }
                if (!spend(x - x0))
                    return false;
                f(k) = x;
                if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && f(k) + r(delta - k) >= n) {
                    out = {x0, y0, x, y, 2 * d - 1};
                    return true;
                }
            }
            for (std::int64_t k = -d; k <= d; k += 2) {
                std::int64_t x = (k == -d || (k != d && r(k - 1) < r(k + 1))) ? r(k + 1) : r(k - 1) + 1;
                std::int64_t y = x - k;
                const std::int64_t x0 = x, y0 = y;
                while (x < n && y < m && m_a[a0 + n - 1 - x] == m_b[b0 + m - 1 - y]) {
                    ++x;
                    ++y;
                }
                if (!spend(x - x0))
                    return false;
                r(k) = x;
                if (!odd && delta - k >= -d && delta - k <= d && r(k) + f(delta - k) >= n) {
                    out = {n - x, m - y, n - x0, m - y0, 2 * d};
                    return true;
                }
            }
        }
        return false; // not reached: the two searches always meet by d = max
    }

    const Lines& m_a;
    const Lines& m_b;
    std::vector<std::int64_t> m_forward, m_backward;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_matches;
    std::int64_t m_steps = 0;
};

// The hunks between the matched pairs of [p, p + n) and [p, p + m).
void hunks_between(const std::vector<std::pair<std::int64_t, std::int64_t>>& matches, std::int64_t p, std::int64_t n,
                   std::int64_t m, std::vector<std::int64_t>& script) {
    std::int64_t i = p, j = p;
    auto gap = [&](std::int64_t to_i, std::int64_t to_j) {
        if (i < to_i || j < to_j)
            script.insert(script.end(), {i, to_i, j, to_j});
    };
    for (const auto& [mi, mj] : matches) {
        gap(mi, mj);
        i = mi + 1;
        j = mj + 1;
    }
    gap(p + n, p + m);
}

struct Hunk {
    std::int64_t base_start, base_end, other_start, other_end;
};

Hunk hunk_at(const std::vector<std::int64_t>& script, std::size_t index) {
    return {script[index * 4], script[index * 4 + 1], script[index * 4 + 2], script[index * 4 + 3]};
}

// The line merge of both scripts over the base; false on a conflict.
bool merge_scripts(const Lines& base, const Lines& mine, const Lines& theirs, const std::vector<std::int64_t>& d1,
                   const std::vector<std::int64_t>& d2, Text& merged) {
    Lines out;
    std::int64_t c = 0;
    std::size_t i1 = 0, i2 = 0;
    const std::size_t n1 = d1.size() / 4, n2 = d2.size() / 4;
    auto apply = [&](const Hunk& h, const Lines& side) {
        out.insert(out.end(), base.begin() + c, base.begin() + h.base_start);
        out.insert(out.end(), side.begin() + h.other_start, side.begin() + h.other_end);
        c = h.base_end;
    };
    while (i1 < n1 && i2 < n2) {
        const Hunk h1 = hunk_at(d1, i1), h2 = hunk_at(d2, i2);
        if (h2.base_start <= h1.base_end && h1.base_start <= h2.base_end) {
            const bool identical = h1.base_start == h2.base_start && h1.base_end == h2.base_end &&
                                   h1.other_end - h1.other_start == h2.other_end - h2.other_start &&
                                   std::equal(mine.begin() + h1.other_start, mine.begin() + h1.other_end,
                                              theirs.begin() + h2.other_start);
            if (!identical)
                return false;
            ++i2;
            apply(h1, mine);
            ++i1;
        } else if (h1.base_start >= h2.base_start) {
            apply(h2, theirs);
            ++i2;
        } else {
            apply(h1, mine);
            ++i1;
        }
    }
    for (; i1 < n1; ++i1)
        apply(hunk_at(d1, i1), mine);
    for (; i2 < n2; ++i2)
        apply(hunk_at(d2, i2), theirs);
    out.insert(out.end(), base.begin() + c, base.end());
    merged.clear();
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            merged += '\n';
        merged.append(out[i]);
    }
    return true;
}

std::vector<std::int64_t> diff_lines(const Lines& a, const Lines& b, DiffScratch& scratch) {
    const std::int64_t n = static_cast<std::int64_t>(a.size()), m = static_cast<std::int64_t>(b.size());
    std::int64_t p = 0;
    while (p < n && p < m && a[p] == b[p])
        ++p;
    std::int64_t s = 0;
    while (s < n - p && s < m - p && a[n - 1 - s] == b[m - 1 - s])
        ++s;
    const std::int64_t mid_n = n - p - s, mid_m = m - p - s;
    std::vector<std::int64_t> script;
    if (mid_n == 0 && mid_m == 0)
        return script;
    if (mid_n * mid_m <= s_diff_limit) {
        table_diff(a, b, p, mid_n, mid_m, script, scratch);
        return script;
    }
    OndDiff ond(a, b);
    if (!ond.run(p, mid_n, p, mid_m))
        return {-1};
    hunks_between(ond.matches(), p, mid_n, mid_m, script);
    return script;
}

} // namespace

std::vector<std::int64_t> line_diff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    DiffScratch scratch;
    return diff_lines(a, b, scratch);
}

bool sync_merge_texts(std::string_view base, std::string_view mine, std::string_view theirs, Text& merged) {
    if (mine == theirs || theirs == base) {
        merged = Text(mine);
        return true;
    }
    if (mine == base) {
        merged = Text(theirs);
        return true;
    }
    const Lines bl = split_views(base, '\n'), ml = split_views(mine, '\n'), tl = split_views(theirs, '\n');
    DiffScratch scratch;
    const auto d1 = diff_lines(bl, ml, scratch);
    const auto d2 = diff_lines(bl, tl, scratch);
    if (d1 == std::vector<std::int64_t>{-1} || d2 == std::vector<std::int64_t>{-1})
        return false;
    return merge_scripts(bl, ml, tl, d1, d2, merged);
}

} // namespace studio
