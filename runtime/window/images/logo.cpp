// `logo`: the application icon drawn inside the window, from one texture per thread.
#include "runtime/window/icons.h"

#include "runtime/failure.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/image_file.h"
#include "runtime/window/images/texture.h"
#include "runtime/window/ui.h"

#include "imgui.h"

#include <optional>

namespace tarq {

namespace {
// Made on the first logo call of a thread from the stored icon, then drawn at every size.
thread_local std::optional<ImTextureID> s_logo_texture;
} // namespace

void logo(double size, std::source_location loc) {
    Ui& ui = current_ui(loc);
    if (!s_logo_texture) {
        std::optional<std::string> png = app_icon_bytes();
        if (!png)
            fail("logo(): call app_icon(\"icon.png\") first", loc);
        std::string error;
        std::optional<Image> image = png_decode(*png, error);
        if (!image)
            fail("app_icon: not a valid PNG: " + error, loc);
        s_logo_texture = texture_create(*image);
    }
    float side = float(size);
    UiItem item = ui_add_item(ui, ImVec2(side, side), ItemSense::None);
    if (item.visible)
        ImGui::GetWindowDrawList()->AddImage(*s_logo_texture, item.rect.Min, item.rect.Max);
}

} // namespace tarq
