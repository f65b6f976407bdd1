// PNG decoding for the window icon and the PPM screenshot file.
#include "runtime/window/image_file.h"

#include "tests/support/support.h"

#include <gtest/gtest.h>

namespace tarq {
namespace {

TEST(PpmWrite, WritesTheRawFormWithRowsFromTheTopAndNoAlpha) {
    testing::TempDir dir;
    // The old text is longer than the 23 bytes written below, so a file not cut to its new length
    // would keep a tail and fail the comparison.
    std::string path = dir.write("old.ppm", "an older, longer file that must be replaced whole");
    Image image;
    image.width = 2;
    image.height = 2;
    // The alpha values differ so that one slipping into the file would show: 16 values go in, 12
    // come out.
    image.rgba = {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 255};
    ASSERT_EQ(ppm_write(path, image), std::nullopt);
    // No pixel byte is zero, because the string made from this literal would end at the first NUL.
    EXPECT_EQ(testing::read_file(path), std::string("P6\n2 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"));
}

TEST(PpmWrite, ReportsTheSystemErrorForAPathItCannotWriteAndNeverFollowsALink) {
    testing::TempDir dir;
    Image image;
    image.width = 1;
    image.height = 1;
    image.rgba = {0, 0, 0, 255};
    std::string target = dir.write("target.txt", "keep");
    std::string link = (dir.path() / "link.ppm").string();
    std::filesystem::create_symlink(target, link);
    // The texts are the system's messages for ELOOP, ENOENT and EISDIR; ELOOP is what opening a
    // link with O_NOFOLLOW gives.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {link, "Too many levels of symbolic links"},
        {(dir.path() / "missing" / "x.ppm").string(), "No such file or directory"},
        {dir.str(), "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ppm_write(c.path, image), c.error);
    }
    EXPECT_EQ(testing::read_file(target), "keep");
}

TEST(PngDecode, DecodesAPngIntoRgbaAndRefusesAnythingElse) {
    testing::TempDir dir;
    std::string png = (dir.path() / "icon.png").string();
    std::string jpeg = (dir.path() / "icon.jpg").string();
    // Needs ImageMagick's convert on the machine. The PNG32: prefix asks for RGBA with 8 bits a
    // channel.
    ASSERT_EQ(testing::run_child({"convert", "-size", "3x2", "xc:#ff8a3d", "PNG32:" + png}).exit_code, 0);
    ASSERT_EQ(testing::run_child({"convert", "-size", "3x2", "xc:#ff8a3d", jpeg}).exit_code, 0);

    std::string error;
    auto image = png_decode(testing::read_file(png), error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // 3 x 2 pixels of 4 bytes each; the size must hold before the first pixel is read.
    ASSERT_EQ(image->rgba.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(image->rgba.begin(), image->rgba.begin() + 4),
              (std::vector<std::uint8_t>{255, 138, 61, 255}));

    for (const std::string& bytes : {testing::read_file(jpeg), std::string("not a png"), std::string()}) {
        // Cleared so that the message compared is the one from this call.
        error.clear();
        EXPECT_FALSE(png_decode(bytes, error));
        EXPECT_EQ(error, "not a PNG file");
    }
    // The signature takes 8 bytes and the header chunk 25, so 40 bytes end inside the chunk after
    // them: the data starts as a PNG but has no whole picture.
    std::string cut = testing::read_file(png).substr(0, 40);
    EXPECT_FALSE(png_decode(cut, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace tarq
