// Keyboard focus through ImGui's navigation id, which does not block other widgets from the pointer
// the way an active id would.
#include "runtime/window/widget_focus.h"

#include "imgui_internal.h"

namespace tarq {

void widget_take_focus(ImGuiID widget) {
    ImGuiContext& g = *GImGui;
    // Keyboard focus has one holder: a text field still editing gives it up.
    if (g.ActiveId != 0 && g.ActiveId != widget)
        ImGui::ClearActiveID();
    ImGui::SetFocusID(widget, g.CurrentWindow);
    // A window that appears picks its first item for the focus a frame later; this one wins.
    g.NavInitRequest = false;
    g.NavInitResult.ID = 0;
}

bool widget_has_focus(ImGuiID widget) {
    ImGuiContext& g = *GImGui;
    return g.NavId == widget && g.NavWindow == g.CurrentWindow;
}

void widget_drop_focus() { ImGui::SetNavID(0, ImGuiNavLayer_Main, 0, ImRect()); }

bool widget_focus_step(ImGuiID widget, bool hovered, bool clicked, bool take, std::initializer_list<ImGuiKey> keys) {
    if (clicked || take)
        widget_take_focus(widget);
    else if (widget_has_focus(widget) && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !hovered)
        widget_drop_focus();
    const bool focused = widget_has_focus(widget);
    if (focused)
        for (ImGuiKey key : keys) {
            // A key a shortcut took stays taken for the whole frame: owning it here would unlock it.
            const ImGuiKeyOwnerData* owner = ImGui::GetKeyOwnerData(GImGui, key);
            if (owner->LockThisFrame && owner->OwnerCurr != widget)
                continue;
            ImGui::SetKeyOwner(key, widget);
        }
    return focused;
}

} // namespace tarq
