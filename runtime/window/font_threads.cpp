// Building parts of font atlases side by side on threads.
#include "runtime/window/font_threads.h"

#include "imgui.h"

#include <system_error>
#include <thread>
#include <vector>

namespace tarq {

// Starts the threads before the caller does its own share and joins them last, so what the work
// captured by reference, such as build_lookup_tables' local list, outlives every thread.
void run_side_by_side(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::vector<std::thread> threads;
    std::vector<std::size_t> left;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            // Put off rather than run here, which would delay starting the remaining threads.
            left.push_back(i);
        }
    }
    if (count > 0)
        work(0);
    for (std::size_t i : left)
        work(i);
    for (std::thread& thread : threads)
        thread.join();
}

void build_lookup_tables(ImFontAtlas& atlas) {
    std::vector<ImFont*> dirty;
    for (ImFont* font : atlas.Fonts)
        if (font->DirtyLookupTables && !font->Glyphs.empty())
            dirty.push_back(font);
    // Three dirty fonts take two new threads; a single one takes none.
    run_side_by_side(dirty.size(), [&](std::size_t i) { dirty[i]->BuildLookupTable(); });
}

} // namespace tarq
