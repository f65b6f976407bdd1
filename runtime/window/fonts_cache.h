#pragma once
// Built font atlases kept in files, so that a window starts without rasterising its glyphs again: the
// atlas's pixels, its fonts' glyph tables and the places of its own rects, under a key that names
// everything the build depends on. A file that is missing, of another key or damaged in any way is
// ignored, and the atlas is built as if there were none. Two programs may write one at once: each
// writes a whole file of its own that replaces the last.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ImFontAtlas;

namespace tarq {

// The file for the atlas called `name` built under the key: "$XDG_CACHE_HOME/tarq-studio/NAME-KEY.atlas"
// (the key in 16 hex digits), or under "$HOME/.cache" when XDG_CACHE_HOME is unset, empty or relative;
// nothing without an absolute HOME either. Builds that differ keep files of their own. Read anew on
// every call; any thread.
std::optional<std::string> font_cache_path(std::string_view name, std::uint64_t key);

// The key of the atlas's build, fonts added and not built: the font files and every setting of their
// configs (sizes, density, glyph ranges, flags), the atlas's own settings, and the versions of ImGui,
// FreeType and the file format. Any thread, for an atlas of its own.
std::uint64_t font_cache_key(const ImFontAtlas& atlas);

// Builds the atlas from the file when it holds the build of this key: true, and the atlas is built as
// FreeType would have built it. Otherwise false, with the atlas as it was.
bool font_cache_load(ImFontAtlas& atlas, const std::string& path, std::uint64_t key);

// Writes the built atlas to the file under the key, through a temporary file that replaces it (never
// through a link): a copy of it is taken here and written on a thread of its own. Then the folder keeps
// the files of the newest few keys of the same name (font_cache_path's), the others are removed. A
// failed write is ignored: the next start builds the atlas again. Main thread.
void font_cache_store(const ImFontAtlas& atlas, const std::string& path, std::uint64_t key);

// Returns when the last file font_cache_store began is written, or its write failed. The program waits
// for it when it ends, too.
void font_cache_wait();

} // namespace tarq
