// PNG decoding through stb_image and the raw PPM writer of screenshots.
#include "runtime/window/image_file.h"

#include <stb_image.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarq {

std::optional<Image> png_decode(std::string_view bytes, std::string& error) {
    // stb_image reads other formats too; the icon is a PNG or nothing.
    static constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";
    if (bytes.substr(0, signature.size()) != signature) {
        error = "not a PNG file";
        return std::nullopt;
    }
    if (bytes.size() > std::size_t(INT_MAX)) {
        error = "too large";
        return std::nullopt;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &width, &height,
                              &channels, 4),
        stbi_image_free);
    if (!pixels) {
        // Debian's stb is built without its failure texts.
        const char* reason = stbi_failure_reason();
        error = reason && *reason ? reason : "broken or unsupported PNG";
        return std::nullopt;
    }
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels.get(), pixels.get() + std::size_t(width) * std::size_t(height) * 4);
    return image;
}

std::optional<std::string> ppm_write(const std::string& path, const Image& image) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return std::string(std::strerror(errno));
    std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(image.width) * std::size_t(image.height) * 3);
    for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4)
        rgb.insert(rgb.end(), image.rgba.begin() + std::ptrdiff_t(i), image.rgba.begin() + std::ptrdiff_t(i) + 3);
    errno = 0;
    bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size()
              && std::fwrite(rgb.data(), 1, rgb.size(), file.get()) == rgb.size();
    ok = std::fflush(file.get()) == 0 && ok;
    std::FILE* raw = file.release();
    ok = std::fclose(raw) == 0 && ok;
    if (!ok)
        return std::string(errno ? std::strerror(errno) : "write failed");
    return std::nullopt;
}

} // namespace tarq
