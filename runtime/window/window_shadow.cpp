// Window shadows, drawn when the frame is rendered, under the window they belong to.
#include "runtime/window/window_shadow.h"

#include "imgui_internal.h"

#include <algorithm>
#include <vector>

namespace tarq {
namespace {

struct ShadowRequest {
    ImGuiContext* ctx;
    ImGuiID window;
    float rounding;
    Shadow shadow;
};

thread_local std::vector<ShadowRequest> s_requests; // this frame's, of every context on this thread

const ImGuiID kHookOwner = ImHashStr("tarq-window-shadows");

bool shown(const ImGuiWindow* window) { return window->Active && !window->Hidden; }

// The draw lists of ImGui's normal layer in the order Render draws them: each shown root window in
// display order, followed depth first by its shown child windows.
void add_in_render_order(ImGuiWindow* window, std::vector<ImGuiWindow*>& order) {
    order.push_back(window);
    for (ImGuiWindow* child : window->DC.ChildWindows)
        if (shown(child))
            add_in_render_order(child, order);
}

void draw_requested(ImGuiContext* ctx, ImGuiContextHook*) {
    std::vector<ShadowRequest> mine;
    std::erase_if(s_requests, [&](const ShadowRequest& r) {
        if (r.ctx != ctx)
            return false;
        mine.push_back(r);
        return true;
    });
    if (mine.empty())
        return;
    std::vector<ImGuiWindow*> order;
    for (ImGuiWindow* window : ctx->Windows)
        if (shown(window) && !(window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)))
            add_in_render_order(window, order);
    for (const ShadowRequest& request : mine) {
        auto at = std::find_if(order.begin(), order.end(), [&](ImGuiWindow* w) { return w->ID == request.window; });
        if (at == order.end())
            continue;
        ImDrawList* under = at == order.begin() ? ImGui::GetBackgroundDrawList() : (*(at - 1))->DrawList;
        const ImGuiWindow* window = *at;
        under->PushTextureID(ctx->IO.Fonts->TexID);
        under->PushClipRectFullScreen();
        draw_shadow(*under, {window->Pos.x, window->Pos.y}, {window->Pos.x + window->Size.x, window->Pos.y + window->Size.y},
                    request.rounding, request.shadow);
        under->PopClipRect();
        under->PopTextureID();
    }
}

void forget_requests(ImGuiContext* ctx, ImGuiContextHook*) {
    std::erase_if(s_requests, [ctx](const ShadowRequest& r) { return r.ctx == ctx; });
}

void install_hooks(ImGuiContext& ctx) {
    for (const ImGuiContextHook& hook : ctx.Hooks)
        if (hook.Owner == kHookOwner)
            return;
    ImGuiContextHook render;
    render.Type = ImGuiContextHookType_RenderPre;
    render.Owner = kHookOwner;
    render.Callback = draw_requested;
    ImGui::AddContextHook(&ctx, &render);
    // Requests of a frame that was never rendered, and of a context that goes away, are dropped.
    for (ImGuiContextHookType type : {ImGuiContextHookType_NewFramePre, ImGuiContextHookType_Shutdown}) {
        ImGuiContextHook forget;
        forget.Type = type;
        forget.Owner = kHookOwner;
        forget.Callback = forget_requests;
        ImGui::AddContextHook(&ctx, &forget);
    }
}

} // namespace

void shadow_under_window(ImGuiWindow* window, float rounding, const Shadow& shadow) {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    if (!ctx || !window)
        return;
    install_hooks(*ctx);
    s_requests.push_back({ctx, window->ID, rounding, shadow});
}

} // namespace tarq
