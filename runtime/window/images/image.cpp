// `image`: a picture of numbers coloured through four stops, one texture per picture of the frame.
#include "runtime/window/widgets.h"

#include "runtime/failure.h"
#include "runtime/numbers.h"
#include "runtime/window/images/texture.h"

#include "imgui.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

namespace tarq {

namespace {

// Turns a grid of numbers into a coloured picture and draws it in the window. `image_pixels`
// checks the dimensions and maps each value to an opaque colour by blending between two
// neighbouring stops; `image` uploads the result and places it as an item. Textures are kept per
// thread under a numbered name, so a later picture with the same number refreshes the existing
// texture instead of creating another.
struct Stop {
    double at;
    double r, g, b;
};
// Positions must rise strictly from 0 to 1: the blend divides by the gap between neighbours, and
// values are clamped to that range.
constexpr std::array<Stop, 4> kStops{{{0, 8, 10, 30}, {0.35, 20, 140, 200}, {0.7, 240, 190, 60}, {1, 255, 255, 255}}};

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

// By name, made on first use on the window thread and refreshed afterwards.
thread_local std::unordered_map<std::string, ImTextureID> s_textures;

} // namespace

Image image_pixels(const std::vector<double>& values, std::int64_t width, std::int64_t height, std::source_location loc) {
    // The bounds come first so that the product can't overflow: at most 16384 * 16384 = 268435456.
    // A zero side passes when there are no values.
    if (width < 0 || height < 0 || width > 16384 || height > 16384 ||
        static_cast<std::uint64_t>(values.size()) != static_cast<std::uint64_t>(width * height))
        fail("image: " + int_to_text(static_cast<std::int64_t>(values.size())) + " values don't make a " +
                 int_to_text(width) + "x" + int_to_text(height) + " picture",
             loc);
    Image picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.rgba.resize(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // NaN reads as dark: it compares false with every stop.
        const double v = std::isnan(values[i]) ? 0.0 : std::clamp(values[i], 0.0, 1.0);
        // Finds the segment's upper stop, never past the last. For 0.5 that is the stop at 0.7, so
        // t = 0.15 / 0.35, about 0.43, and the pixel is 114, 161, 140.
        std::size_t upper = 1;
        while (upper + 1 < kStops.size() && v > kStops[upper].at)
            ++upper;
        const Stop& a = kStops[upper - 1];
        const Stop& b = kStops[upper];
        const double t = (v - a.at) / (b.at - a.at);
        std::uint8_t* px = &picture.rgba[i * 4];
        px[0] = channel(a.r + (b.r - a.r) * t);
        px[1] = channel(a.g + (b.g - a.g) * t);
        px[2] = channel(a.b + (b.b - a.b) * t);
        px[3] = 255;
    }
    return picture;
}

void image(const std::vector<double>& values, std::int64_t width, std::int64_t height, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const Image picture = image_pixels(values, width, height, loc);
    const std::string name = "tarq-img-" + std::to_string(ui_next_image_number());
    auto found = s_textures.find(name);
    if (found == s_textures.end())
        found = s_textures.emplace(name, texture_create(picture, TextureFilter::Nearest)).first;
    else
        texture_update(found->second, picture);
    // One point per value. The item takes its place in the layout even when it isn't visible; only
    // the drawing is skipped.
    UiItem item = ui_add_item(ui, ImVec2(float(width), float(height)), ItemSense::None);
    if (item.visible)
        ImGui::GetWindowDrawList()->AddImage(found->second, item.rect.Min, item.rect.Max);
}

} // namespace tarq
