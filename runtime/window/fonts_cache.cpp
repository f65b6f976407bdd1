// Built font atlases kept in files. Sections: hashing · path and key · file format · load · store
//
// A file is, in the machine's own byte order: the header (magic, format, size of ImFontGlyph, key,
// texture size, counts), the atlas's own rects' places, each font's metrics and glyphs, the texture's
// alpha bytes, and a checksum of everything before it.
#include "runtime/window/fonts_cache.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/window/font_threads.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace tarq {

// ---- hashing ----

namespace {

// Not a cryptographic hash: it tells builds apart; what a file holds is checked before it is used.
class Hasher {
public:
    void add_bytes(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t at = 0;
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            mix(word);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, bytes + at, size - at);
        mix(tail ^ (std::uint64_t(size) << 56));
    }
    template <class T> void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        add_bytes(&value, sizeof value);
    }
    std::uint64_t value() const {
        std::uint64_t z = m_state + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    void mix(std::uint64_t word) {
        m_state = (m_state ^ word) * 0x100000001B3ull;
        m_state ^= m_state >> 29;
    }
    std::uint64_t m_state = 0xCBF29CE484222325ull;
};

std::uint64_t hash_of(const void* data, std::size_t size) {
    Hasher hasher;
    hasher.add_bytes(data, size);
    return hasher.value();
}

std::uint32_t freetype_version() {
    static const std::uint32_t version = [] {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return 0u;
        FT_Int major = 0, minor = 0, patch = 0;
        FT_Library_Version(library, &major, &minor, &patch);
        FT_Done_FreeType(library);
        return std::uint32_t(major * 10000 + minor * 100 + patch);
    }();
    return version;
}

constexpr char kMagic[8] = {'T', 'A', 'R', 'Q', 'A', 'T', 'L', 'S'};
constexpr std::uint32_t kFormat = 1;
constexpr int kLargestSide = 16384;

} // namespace

// ---- path and key ----

std::optional<std::string> font_cache_path(std::string_view name, std::uint64_t key) {
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        folder = xdg;
    } else if (auto home = home_from_env(); home && !home->empty() && (*home)[0] == '/') {
        folder = std::string(*home) + "/.cache";
    } else {
        return std::nullopt;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    return folder + "/tarq-studio/" + std::string(name) + "-" + hex + ".atlas";
}

std::uint64_t font_cache_key(const ImFontAtlas& atlas) {
    Hasher key;
    key.add(kFormat);
    key.add(IMGUI_VERSION_NUM);
    key.add(freetype_version());
    key.add(sizeof(ImFontGlyph));
    key.add(atlas.Flags);
    key.add(atlas.TexDesiredWidth);
    key.add(atlas.TexGlyphPadding);
    key.add(atlas.FontBuilderFlags);
    key.add(atlas.Fonts.Size);
    // Every size adds the same few files again: each is hashed once.
    std::vector<std::pair<const void*, std::uint64_t>> data_hashes;
    for (const ImFontConfig& config : atlas.ConfigData) {
        auto known = std::find_if(data_hashes.begin(), data_hashes.end(),
                                  [&](const auto& entry) { return entry.first == config.FontData; });
        if (known == data_hashes.end())
            known = data_hashes.insert(data_hashes.end(),
                                       {config.FontData, hash_of(config.FontData, std::size_t(config.FontDataSize))});
        key.add(known->second);
        key.add(config.FontDataSize);
        key.add(config.FontNo);
        key.add(config.SizePixels);
        key.add(config.OversampleH);
        key.add(config.OversampleV);
        key.add(config.PixelSnapH);
        key.add(config.GlyphExtraSpacing);
        key.add(config.GlyphOffset);
        key.add(config.GlyphMinAdvanceX);
        key.add(config.GlyphMaxAdvanceX);
        key.add(config.MergeMode);
        key.add(config.FontBuilderFlags);
        key.add(config.RasterizerMultiply);
        key.add(config.RasterizerDensity);
        key.add(config.EllipsisChar);
        int font_index = -1;
        for (int i = 0; i < atlas.Fonts.Size; ++i)
            if (atlas.Fonts[i] == config.DstFont)
                font_index = i;
        key.add(font_index);
        std::size_t count = 0;
        if (config.GlyphRanges)
            while (config.GlyphRanges[count])
                ++count;
        key.add(count);
        key.add_bytes(config.GlyphRanges, count * sizeof(ImWchar));
    }
    return key.value();
}

// ---- file format ----

namespace {

struct Header {
    char magic[8];
    std::uint32_t format;
    std::uint32_t glyph_size;
    std::uint64_t key;
    std::int32_t width, height;
    std::uint32_t rect_count, font_count;
};

struct RectPlace {
    std::uint16_t x, y;
};

struct FontMetrics {
    float ascent, descent;
    std::int32_t surface;
    std::uint32_t glyph_count;
};

// The file's bytes, the checksum added by bytes_sum.
class Writer {
public:
    explicit Writer(std::size_t size) { m_bytes.reserve(size); }
    template <class T> void put(const T& value) { put_bytes(&value, sizeof value); }
    void put_bytes(const void* data, std::size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

void bytes_sum(std::string& bytes) {
    const std::uint64_t sum = hash_of(bytes.data(), bytes.size());
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    template <class T> bool get(T& value) { return get_bytes(&value, sizeof value); }
    bool get_bytes(void* out, std::size_t size) {
        if (m_bytes.size() - m_at < size)
            return false;
        std::memcpy(out, m_bytes.data() + m_at, size);
        m_at += size;
        return true;
    }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

// The whole file, or nothing: not a plain file of our own (links are not followed), unreadable, or
// larger than any atlas.
std::optional<std::string> read_whole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    constexpr off_t kLargestFile = off_t(kLargestSide) * kLargestSide + (64 << 20);
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLargestFile) {
        std::string data(std::size_t(info.st_size), '\0');
        std::size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (got == data.size())
            bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

bool finite(float value) { return std::isfinite(value); }

bool sound_glyph(const ImFontGlyph& glyph) {
    return glyph.Codepoint <= IM_UNICODE_CODEPOINT_MAX && finite(glyph.AdvanceX) && finite(glyph.X0)
           && finite(glyph.X1) && finite(glyph.Y0) && finite(glyph.Y1) && finite(glyph.U0) && finite(glyph.U1)
           && finite(glyph.V0) && finite(glyph.V1);
}

// What a file holds, read and checked whole before any of it goes into an atlas.
struct Contents {
    Header header{};
    std::vector<RectPlace> rects;
    std::vector<FontMetrics> metrics;
    std::vector<std::vector<ImFontGlyph>> glyphs;
    std::string_view pixels;
};

bool parse(std::string_view bytes, const ImFontAtlas& atlas, std::uint64_t key, Contents& out) {
    if (bytes.size() < sizeof(std::uint64_t))
        return false;
    const std::string_view body = bytes.substr(0, bytes.size() - sizeof(std::uint64_t));
    std::uint64_t stored_sum = 0;
    std::memcpy(&stored_sum, bytes.data() + body.size(), sizeof stored_sum);
    if (stored_sum != hash_of(body.data(), body.size()))
        return false;

    Reader reader(body);
    Header& header = out.header;
    if (!reader.get(header) || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.format != kFormat
        || header.glyph_size != sizeof(ImFontGlyph) || header.key != key)
        return false;
    if (header.width < 1 || header.height < 1 || header.width > kLargestSide || header.height > kLargestSide
        || header.rect_count != std::uint32_t(atlas.CustomRects.Size) || header.font_count != std::uint32_t(atlas.Fonts.Size))
        return false;
    out.rects.resize(header.rect_count);
    for (std::uint32_t i = 0; i < header.rect_count; ++i) {
        const ImFontAtlasCustomRect& rect = atlas.CustomRects[int(i)];
        RectPlace& place = out.rects[i];
        if (!reader.get(place) || rect.Font || place.x + rect.Width > header.width || place.y + rect.Height > header.height)
            return false;
    }
    out.metrics.resize(header.font_count);
    for (FontMetrics& metrics : out.metrics)
        if (!reader.get(metrics) || metrics.glyph_count == 0 || metrics.glyph_count >= 0xFFFF || !finite(metrics.ascent)
            || !finite(metrics.descent))
            return false;
    for (const FontMetrics& metrics : out.metrics) {
        auto& glyphs = out.glyphs.emplace_back();
        if (reader.left() < std::size_t(metrics.glyph_count) * sizeof(ImFontGlyph))
            return false;
        glyphs.resize(metrics.glyph_count);
        reader.get_bytes(glyphs.data(), glyphs.size() * sizeof(ImFontGlyph));
        if (!std::all_of(glyphs.begin(), glyphs.end(), sound_glyph))
            return false;
    }
    const std::size_t pixel_count = std::size_t(header.width) * std::size_t(header.height);
    if (reader.left() != pixel_count)
        return false;
    out.pixels = body.substr(body.size() - pixel_count);
    return true;
}

} // namespace

// ---- load ----

bool font_cache_load(ImFontAtlas& atlas, const std::string& path, std::uint64_t key) {
    if (atlas.Locked || atlas.Fonts.empty())
        return false;
    auto bytes = read_whole(path);
    if (!bytes)
        return false;
    // The atlas's own rects (cursors, white pixel, lines) are registered as a build would.
    ImFontAtlasBuildInit(&atlas);
    Contents contents;
    if (!parse(*bytes, atlas, key, contents))
        return false;

    const Header& header = contents.header;
    atlas.TexID = 0;
    atlas.ClearTexData();
    atlas.TexWidth = header.width;
    atlas.TexHeight = header.height;
    atlas.TexUvScale = ImVec2(1.0f / float(header.width), 1.0f / float(header.height));
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(contents.pixels.size()));
    std::memcpy(atlas.TexPixelsAlpha8, contents.pixels.data(), contents.pixels.size());
    atlas.TexPixelsUseColors = false;
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        atlas.CustomRects[i].X = contents.rects[std::size_t(i)].x;
        atlas.CustomRects[i].Y = contents.rects[std::size_t(i)].y;
    }
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        ImFont* font = atlas.Fonts[i];
        const FontMetrics& metrics = contents.metrics[std::size_t(i)];
        // The font's first config is the atlas's own; ImFont points at it as at something it reads only.
        ImFontAtlasBuildSetupFont(&atlas, font, const_cast<ImFontConfig*>(font->ConfigData), metrics.ascent,
                                  metrics.descent);
        const auto& glyphs = contents.glyphs[std::size_t(i)];
        font->Glyphs.resize(int(glyphs.size()));
        std::memcpy(font->Glyphs.Data, glyphs.data(), glyphs.size() * sizeof(ImFontGlyph));
        font->MetricsTotalSurface = metrics.surface;
        font->DirtyLookupTables = true;
    }
    build_lookup_tables(atlas);
    // Draws the atlas's own rects again (the same pixels).
    ImFontAtlasBuildFinish(&atlas);
    return true;
}

// ---- store ----

namespace {

// The files of one name kept in the folder, the newest by their times: a few builds in turn (branches
// of the fonts, or a new version beside an old one) each start from a file of their own.
constexpr std::size_t kKeptKeys = 4;

bool hex_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the files of the name other than the newest kept: "NAME-KEY.atlas" of another key, and the
// "NAME.atlas" of the builds before keys were in the names. Plain files of ours only, never through a
// link; `written` is the file just written, "FOLDER/NAME-KEY.atlas".
void remove_stale(const std::string& written) {
    const std::size_t slash = written.rfind('/');
    const std::string folder = written.substr(0, slash);
    const std::string_view file = std::string_view(written).substr(slash + 1);
    constexpr std::string_view kSuffix = ".atlas";
    constexpr std::size_t kKeyDigits = 16;
    if (file.size() < kKeyDigits + 1 + kSuffix.size())
        return;
    const std::string name(file.substr(0, file.size() - kSuffix.size() - kKeyDigits - 1));
    std::vector<std::pair<std::int64_t, std::string>> keyed;
    for (const Text& entry : list_dir(folder)) {
        const std::string path = folder + "/" + entry;
        const FileStatus status = file_status(path, false);
        if (status.kind != EntryKind::File)
            continue;
        if (entry == name + std::string(kSuffix)) {
            file_delete(path);
        } else if (entry.size() == name.size() + 1 + kKeyDigits + kSuffix.size() && entry.starts_with(name + "-")
                   && entry.ends_with(kSuffix) && hex_digits(std::string_view(entry).substr(name.size() + 1, kKeyDigits))) {
            keyed.emplace_back(status.mtime_seconds * 1'000'000'000 + status.mtime_nanoseconds, path);
        }
    }
    std::sort(keyed.begin(), keyed.end(), std::greater<>());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        if (i >= kKeptKeys && keyed[i].second != written)
            file_delete(keyed[i].second);
}

// The file written last, on a thread of its own; waited for before the next and at the program's end.
class Writing {
public:
    ~Writing() { wait(); }
    void start(std::string path, std::string bytes) {
        std::lock_guard hold(m_lock);
        if (m_thread.joinable())
            m_thread.join();
        // Shared, so that the write is still there to do here when no thread can be started.
        auto file = std::make_shared<std::pair<std::string, std::string>>(std::move(path), std::move(bytes));
        auto write = [file] {
            auto& [target, data] = *file;
            // A cache that cannot be written costs the next start its build, nothing else.
            bytes_sum(data);
            if (try_make_dir(target.substr(0, target.rfind('/'))).empty() && try_file_write(target, data).empty())
                remove_stale(target);
        };
        try {
            m_thread = std::thread(write);
        } catch (const std::system_error&) {
            write();
        }
    }
    void wait() {
        std::lock_guard hold(m_lock);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_lock;
    std::thread m_thread;
};

Writing& writing() {
    static Writing s_writing;
    return s_writing;
}

} // namespace

void font_cache_store(const ImFontAtlas& atlas, const std::string& path, std::uint64_t key) {
    if (!atlas.IsBuilt() || !atlas.TexPixelsAlpha8 || atlas.TexPixelsUseColors)
        return;
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        if (rect.Font)
            return;
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.format = kFormat;
    header.glyph_size = sizeof(ImFontGlyph);
    header.key = key;
    header.width = atlas.TexWidth;
    header.height = atlas.TexHeight;
    header.rect_count = std::uint32_t(atlas.CustomRects.Size);
    header.font_count = std::uint32_t(atlas.Fonts.Size);
    const std::size_t pixel_count = std::size_t(atlas.TexWidth) * std::size_t(atlas.TexHeight);
    std::size_t size = sizeof header + std::size_t(atlas.CustomRects.Size) * sizeof(RectPlace) + pixel_count + sizeof(std::uint64_t);
    for (const ImFont* font : atlas.Fonts)
        size += sizeof(FontMetrics) + std::size_t(font->Glyphs.Size) * sizeof(ImFontGlyph);
    // Once, at its full size: the copy is all the window waits for.
    Writer out(size);
    out.put(header);
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        out.put(RectPlace{rect.X, rect.Y});
    for (const ImFont* font : atlas.Fonts)
        out.put(FontMetrics{font->Ascent, font->Descent, font->MetricsTotalSurface, std::uint32_t(font->Glyphs.Size)});
    for (const ImFont* font : atlas.Fonts)
        out.put_bytes(font->Glyphs.Data, std::size_t(font->Glyphs.Size) * sizeof(ImFontGlyph));
    out.put_bytes(atlas.TexPixelsAlpha8, pixel_count);
    writing().start(path, out.take());
}

void font_cache_wait() { writing().wait(); }

} // namespace tarq
