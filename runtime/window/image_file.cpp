// PNG decoding through stb_image and the raw PPM writer of screenshots.
#include "runtime/window/image_file.h"

#include <stb_image.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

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
    std::string bytes = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.reserve(bytes.size() + std::size_t(image.width) * std::size_t(image.height) * 3);
    for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4)
        bytes.append(reinterpret_cast<const char*>(image.rgba.data() + i), 3);

    // Never through a link: the picture replaces the file at the path, not what a link points to.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string(std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::string error = std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            return error;
        }
        written += std::size_t(n);
    }
    if (::close(fd) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

} // namespace tarq
