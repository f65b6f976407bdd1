// The frame test shared by window calls that need a frame.
#include "runtime/window/frame_check.h"

#include "runtime/failure.h"

#include "imgui_internal.h"

namespace tarq {

bool in_frame() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx && ctx->WithinFrameScope;
}

void require_frame(std::source_location loc) {
    if (!in_frame())
        fail(kOutsideFrameMessage, loc);
}

} // namespace tarq
