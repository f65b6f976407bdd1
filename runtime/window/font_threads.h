#pragma once
// Building parts of font atlases side by side on threads. ImGui's atlases touch no context (its debug
// tools, which count allocations in the current one, are left out of the build), so each thread may
// build an atlas or a font of its own.
#include <cstddef>
#include <functional>

struct ImFontAtlas;

namespace tarq {

// Runs work(0) on the calling thread and work(1) .. work(count - 1) each on a thread of its own, and
// returns when all are done. Work whose thread cannot be started runs on the calling thread. Any thread.
void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& work);

// Makes the glyph lookup tables of the atlas's fonts whose glyphs changed, side by side: a font's
// tables hold an entry for every code point up to its largest, and filling their fresh pages is most
// of what an atlas read from the cache costs. Any thread, for an atlas of its own.
void build_lookup_tables(ImFontAtlas& atlas);

} // namespace tarq
