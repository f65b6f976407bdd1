// The font cache: an atlas read back from its file is the atlas FreeType builds; files that are
// damaged, of another build or not plain files are passed over; the key follows what a build depends on.
#include "runtime/window/fonts_cache.h"

#include "runtime/window/font_files.h"
#include "runtime/window/fonts.h"
#include "tests/support/support.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace tarq {
namespace {

namespace fs = std::filesystem;

constexpr ImWchar kRanges[] = {0x0020, 0x00FF, 0x2190, 0x21FF, 0};
constexpr ImWchar kEmojiRanges[] = {0x2600, 0x27BF, 0};

// An atlas of Inter with the emoji font merged in, not built; `change` may alter the configs first.
std::unique_ptr<ImFontAtlas> small_atlas(float size = 14, const std::function<void(ImFontConfig&)>& change = {}) {
    auto atlas = std::make_unique<ImFontAtlas>();
    for (auto [key, ranges, merge] : {std::tuple{FontKey::Inter, kRanges, false}, std::tuple{FontKey::Emoji, kEmojiRanges, true}}) {
        const FontFile file = font_file(key);
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        config.MergeMode = merge;
        if (change)
            change(config);
        atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(file.bytes.data()), int(file.bytes.size()), size, &config,
                                    ranges);
    }
    return atlas;
}

// Everything a built atlas draws with.
struct Built {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    std::vector<std::vector<unsigned char>> glyphs;
    std::vector<std::vector<float>> advances;
    std::vector<float> fallback_advances, ascents;
    std::vector<std::pair<int, int>> rect_places;
    ImVec2 white;
    ImVec4 line;

    bool operator==(const Built&) const = default;
};

Built contents(const ImFontAtlas& atlas) {
    Built out;
    out.width = atlas.TexWidth;
    out.height = atlas.TexHeight;
    out.pixels.assign(atlas.TexPixelsAlpha8, atlas.TexPixelsAlpha8 + std::size_t(atlas.TexWidth * atlas.TexHeight));
    for (const ImFont* font : atlas.Fonts) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(font->Glyphs.Data);
        out.glyphs.emplace_back(bytes, bytes + std::size_t(font->Glyphs.Size) * sizeof(ImFontGlyph));
        out.advances.emplace_back(font->IndexAdvanceX.begin(), font->IndexAdvanceX.end());
        out.fallback_advances.push_back(font->FallbackAdvanceX);
        out.ascents.push_back(font->Ascent);
    }
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
        out.rect_places.emplace_back(rect.X, rect.Y);
    out.white = atlas.TexUvWhitePixel;
    out.line = atlas.TexUvLines[3];
    return out;
}

class FontCache : public ::testing::Test {
protected:
    std::string path() const { return (m_dir.path() / "cache" / "tarq-studio" / "test.atlas").string(); }

    // Builds the small atlas with FreeType and keeps it in the file.
    Built store() {
        auto atlas = small_atlas();
        const std::uint64_t key = font_cache_key(*atlas);
        atlas->Build();
        font_cache_store(*atlas, path(), key);
        font_cache_wait();
        return contents(*atlas);
    }

    testing::TempDir m_dir;
};

TEST_F(FontCache, AnAtlasReadBackIsTheAtlasFreeTypeBuilt) {
    const Built built = store();
    ASSERT_TRUE(fs::exists(path()));
    auto atlas = small_atlas();
    ASSERT_TRUE(font_cache_load(*atlas, path(), font_cache_key(*atlas)));
    EXPECT_TRUE(atlas->IsBuilt());
    EXPECT_TRUE(contents(*atlas) == built);
    // Drawn with as a built atlas is: ImGui finds the glyphs and the fallback.
    ImFont* font = atlas->Fonts[0];
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(0x2600)), nullptr);
    EXPECT_NE(font->FallbackGlyph, nullptr);
}

TEST_F(FontCache, DamagedForeignAndMisplacedFilesArePassedOver) {
    store();
    const std::string good = testing::read_file(path());
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
    } cases[] = {
        {"cut short", [&](const std::string& p) { testing::write_file(p, good.substr(0, good.size() - 1)); }},
        {"one byte changed",
         [&](const std::string& p) {
             std::string bytes = good;
             bytes[bytes.size() / 2] ^= 0x40;
             testing::write_file(p, bytes);
         }},
        {"empty", [&](const std::string& p) { testing::write_file(p, ""); }},
        {"not an atlas", [&](const std::string& p) { testing::write_file(p, std::string(4096, 'x')); }},
        {"a folder", [&](const std::string& p) { fs::create_directories(p); }},
        {"a link to a good file",
         [&](const std::string& p) {
             testing::write_file(p + ".good", good);
             fs::create_symlink(p + ".good", p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path());
        c.damage(path());
        auto atlas = small_atlas();
        const std::uint64_t key = font_cache_key(*atlas);
        EXPECT_FALSE(font_cache_load(*atlas, path(), key));
        EXPECT_FALSE(atlas->IsBuilt());
        // The atlas is as it was: FreeType builds it as if there were no file.
        EXPECT_TRUE(atlas->Build());
        EXPECT_NE(atlas->Fonts[0]->FindGlyphNoFallback(ImWchar('A')), nullptr);
    }
    fs::remove_all(path());
    testing::write_file(path(), good);
    auto atlas = small_atlas();
    EXPECT_FALSE(font_cache_load(*atlas, path(), font_cache_key(*atlas) + 1)) << "another build's key";
    EXPECT_TRUE(font_cache_load(*atlas, path(), font_cache_key(*atlas)));
}

TEST_F(FontCache, TheKeyFollowsWhatTheBuildDependsOn) {
    const std::uint64_t base = font_cache_key(*small_atlas());
    EXPECT_EQ(font_cache_key(*small_atlas()), base);
    const struct {
        const char* name;
        std::uint64_t key;
    } changed[] = {
        {"size", font_cache_key(*small_atlas(15))},
        {"density", font_cache_key(*small_atlas(14, [](ImFontConfig& c) { c.RasterizerDensity = 1.15f; }))},
        {"hinting", font_cache_key(*small_atlas(14, [](ImFontConfig& c) { c.FontBuilderFlags = 1; }))},
    };
    for (const auto& c : changed)
        EXPECT_NE(c.key, base) << c.name;
    auto other_ranges = small_atlas();
    static constexpr ImWchar kOther[] = {0x0020, 0x007F, 0};
    other_ranges->ConfigData[0].GlyphRanges = kOther;
    EXPECT_NE(font_cache_key(*other_ranges), base) << "ranges";
}

TEST_F(FontCache, AFileThatCannotBeWrittenIsLeftUnwrittenAndNothingFails) {
    // A plain file where the cache's folder should be.
    testing::write_file(m_dir.path() / "cache" / "tarq-studio", "in the way");
    auto atlas = small_atlas();
    const std::uint64_t key = font_cache_key(*atlas);
    atlas->Build();
    font_cache_store(*atlas, path(), key);
    font_cache_wait();
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(FontCache, ThePathComesFromXdgCacheHomeElseHome) {
    const struct {
        std::optional<std::string> xdg, home;
        std::optional<std::string> path;
    } cases[] = {
        {"/x/cache", "/home/ada", "/x/cache/tarq-studio/a-00000000c0ffee42.atlas"},
        {std::nullopt, "/home/ada", "/home/ada/.cache/tarq-studio/a-00000000c0ffee42.atlas"},
        {"", "/home/ada", "/home/ada/.cache/tarq-studio/a-00000000c0ffee42.atlas"},
        {"relative/cache", "/home/ada", "/home/ada/.cache/tarq-studio/a-00000000c0ffee42.atlas"},
        {std::nullopt, "relative", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        testing::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        testing::ScopedEnv home("HOME", c.home);
        testing::ScopedEnv profile("USERPROFILE", std::nullopt);
        EXPECT_EQ(font_cache_path("a", 0xC0FFEE42), c.path) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

// The window's fonts, cold and then from the file: the same atlas and the same widths.
TEST_F(FontCache, AWindowStartedFromTheCacheHasTheFontsOfOneBuiltAnew) {
    testing::ScopedEnv xdg("XDG_CACHE_HOME", (m_dir.path() / "cache").string());
    auto start = [] {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGuiContext* ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        fonts_setup(*ctx);
        Built built = contents(*ctx->IO.Fonts);
        ImGui::DestroyContext(ctx);
        ImGui::SetCurrentContext(previous);
        return built;
    };
    const Built cold = start();
    font_cache_wait();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_dir.path() / "cache" / "tarq-studio"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // A file read back is not written again: an old time that stays tells the start used it.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(files[0], long_ago);
    const Built warm = start();
    font_cache_wait();
    EXPECT_EQ(fs::last_write_time(files[0]), long_ago);
    EXPECT_TRUE(warm == cold);
    EXPECT_EQ(cold.glyphs.size(), 6u);
}

// A few builds in turn keep a file each: the newest four keys of a name stay, older ones and the file
// of the builds before keys were in the names go; nothing else in the folder is touched.
TEST_F(FontCache, TheFolderKeepsTheNewestFewKeysOfAName) {
    testing::ScopedEnv xdg("XDG_CACHE_HOME", (m_dir.path() / "cache").string());
    const fs::path folder = m_dir.path() / "cache" / "tarq-studio";
    fs::create_directories(folder);
    const std::vector<std::string> others = {"fonts-measuring-1.000-00000000000000aa.atlas", "fonts-window-2.000.atlas",
                                             "fonts-window-1.000-xyz.atlas", "notes.txt"};
    for (const std::string& name : others)
        testing::write_file(folder / name, "another's");
    testing::write_file(folder / "fonts-window-1.000.atlas", "before keys");
    testing::write_file(m_dir.path() / "elsewhere.atlas", "kept");
    fs::create_symlink(m_dir.path() / "elsewhere.atlas", folder / "fonts-window-1.000-00000000000000bb.atlas");
    auto atlas = small_atlas();
    atlas->Build();
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> paths;
    for (std::uint64_t key = 1; key <= 6; ++key) {
        paths.push_back(*font_cache_path("fonts-window-1.000", key));
        font_cache_store(*atlas, paths.back(), key);
        font_cache_wait();
        // Each older than the next.
        fs::last_write_time(paths.back(), now - std::chrono::hours(24 * (7 - key)));
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(fs::exists(paths[i]), i >= 2) << paths[i];
    EXPECT_FALSE(fs::exists(folder / "fonts-window-1.000.atlas"));
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_symlink(folder / "fonts-window-1.000-00000000000000bb.atlas"));
    EXPECT_EQ(testing::read_file(m_dir.path() / "elsewhere.atlas"), "kept");
    // A key built again is written anew, and the oldest of the others goes.
    fs::last_write_time(paths[5], now - std::chrono::hours(24 * 365));
    font_cache_store(*atlas, paths[0], 1);
    font_cache_wait();
    EXPECT_TRUE(fs::exists(paths[0]));
    EXPECT_FALSE(fs::exists(paths[5]));
}

// Two programs starting at once both write the file: a reader finds a whole one at any moment.
TEST_F(FontCache, TwoWritersAtOnceLeaveAWholeFileAtEveryMoment) {
    const Built built = store();
    auto atlas = small_atlas();
    const std::uint64_t key = font_cache_key(*atlas);
    atlas->Build();
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        for (int i = 0; i < 40; ++i) {
            font_cache_store(*atlas, path(), key);
            font_cache_wait();
        }
        _exit(0);
    }
    int whole = 0;
    for (int i = 0; i < 40; ++i) {
        font_cache_store(*atlas, path(), key);
        auto read = small_atlas();
        if (font_cache_load(*read, path(), key) && contents(*read) == built)
            ++whole;
        font_cache_wait();
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(whole, 40);
    auto read = small_atlas();
    ASSERT_TRUE(font_cache_load(*read, path(), key));
    EXPECT_TRUE(contents(*read) == built);
    // No temporary file is left beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(path()).parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

} // namespace
} // namespace tarq
