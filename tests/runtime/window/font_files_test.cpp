/*
 * Opens the program's embedded fonts with FreeType and checks their format and character coverage.
 * Both tests walk a table of font keys and build a Face per row, which holds its own FreeType
 * library and closes it at the end of the row. They assert that the face opened before asking it
 * anything, since its queries use the handle unchecked.
 */
#include "runtime/window/font_files.h"

#include "runtime/window/icons.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

namespace {

using tarq::FontKey;

// One embedded font opened with FreeType, as the toolkit's font builder opens it.
class Face {
public:
    explicit Face(FontKey key) {
        auto bytes = tarq::font_file(key).bytes;
        EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
        // FreeType reads from this memory for as long as the face is open and makes no copy, so
        // the storage behind the bytes has to outlive the object.
        m_error = FT_New_Memory_Face(m_library, bytes.data(), FT_Long(bytes.size()), 0, &m_face);
    }
    ~Face() {
        // The handle stays null when opening failed. A face belongs to its library, so it goes
        // first.
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    bool opened() const { return m_error == 0 && m_face; }
    FT_Face get() const { return m_face; }
    // Index 0 is FreeType's answer for a character the font's map lacks.
    bool has(char32_t cp) const { return FT_Get_Char_Index(m_face, FT_ULong(cp)) != 0; }
    std::size_t code_points() const {
        std::size_t count = 0;
        FT_UInt glyph = 0;
        // FreeType sets the glyph index to 0 once the character map is exhausted, which ends the
        // walk; an empty map counts 0.
        for (FT_ULong cp = FT_Get_First_Char(m_face, &glyph); glyph != 0; cp = FT_Get_Next_Char(m_face, cp, &glyph))
            ++count;
        return count;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    FT_Error m_error = 0;
};

// Both ends are included: 0x21 to 0x7E gives 94 code points.
std::vector<char32_t> span(char32_t first, char32_t last) {
    std::vector<char32_t> out;
    for (char32_t cp = first; cp <= last; ++cp)
        out.push_back(cp);
    return out;
}

TEST(FontFiles, EachIsAScalableSingleColourFontUnderItsKey) {
    const struct {
        FontKey key;
        const char* name;
    } rows[] = {{FontKey::Inter, "inter"},
                {FontKey::Jbm, "jbm"},
                {FontKey::Phosphor, "phosphor"},
                {FontKey::Tsym, "tsym"},
                {FontKey::Emoji, "emoji"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tarq::font_file(row.key).key, row.name);
        Face face(row.key);
        ASSERT_TRUE(face.opened());
        EXPECT_TRUE(FT_IS_SCALABLE(face.get()));
        // Emoji draw as outlines in the text colour, never as colour bitmaps.
        EXPECT_FALSE(FT_HAS_COLOR(face.get()));
    }
}

TEST(FontFiles, EachFontHasTheCharactersItIsThereFor) {
    std::vector<char32_t> ascii = span(0x21, 0x7E);
    std::vector<char32_t> icons;
    for (const auto& entry : tarq::icon_table())
        icons.push_back(entry.code);
    icons.push_back(tarq::kUnknownIcon);
    std::vector<char32_t> symbols = span(0x2150, 0x215F);
    for (auto range : {span(0x2500, 0x259F), span(0x23F4, 0x23F7), span(0x2714, 0x2716)})
        symbols.insert(symbols.end(), range.begin(), range.end());
    symbols.insert(symbols.end(), {0x20AC, 0x21E7, 0x22EE, 0x22EF, 0x2318, 0x23CF, 0x25CF, 0x2605, 0x2606, 0x1F4CB});

    const struct {
        FontKey key;
        const char* name;
        std::vector<char32_t> needed;
    } rows[] = {
        {FontKey::Inter, "inter", ascii},
        {FontKey::Jbm, "jbm", [&] {
             auto v = ascii;
             v.push_back(0x2500); // box drawing comes from the code font itself where it has it
             return v;
         }()},
        {FontKey::Phosphor, "phosphor", icons},
        {FontKey::Tsym, "tsym", symbols},
        {FontKey::Emoji, "emoji", {0x1F4CB, 0x1F600, 0x1F680, 0x2764}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Face face(row.key);
        ASSERT_TRUE(face.opened());
        for (char32_t cp : row.needed)
            EXPECT_TRUE(face.has(cp)) << "U+" << std::hex << std::uppercase << std::uint32_t(cp);
    }
    // The symbols list names 193 code points, so this floor also notices a font that lost
    // characters outside the list.
    EXPECT_GE(Face(FontKey::Tsym).code_points(), 380u);
}

} // namespace
