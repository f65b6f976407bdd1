// The text field under the inputs: ImGui's InputTextEx on a std::string, and the stored-text rule.
#include "runtime/window/text_field.h"

#include "runtime/window/fonts.h"

#include "imgui_internal.h"

#include <cstring>

namespace tarq {
namespace {

// What the field being edited wrote last. ImGui keeps its own copy of a text while it is edited and
// ignores the caller's buffer, so a text stored from outside would be overwritten by the next keystroke.
ImGuiID s_written_id = 0;
std::string s_written;

int resize_text(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(std::size_t(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// The edit state starts over on `text`, as ImGui does when a field becomes active, but keeps the
// cursor and selection (clamped).
void reload_edit_state(ImGuiInputTextState& state, const std::string& text) {
    state.TextW.resize(int(text.size()) + 1); // never more characters than bytes
    const char* end = nullptr;
    state.CurLenW = ImTextStrFromUtf8(state.TextW.Data, state.TextW.Size, text.c_str(), nullptr, &end);
    state.CurLenA = int(end - text.c_str());
    state.TextAIsValid = false;
    // Escape brings back the text the edit started from: that is now the stored one.
    state.InitialTextA.resize(int(text.size()) + 1);
    memcpy(state.InitialTextA.Data, text.c_str(), text.size() + 1);
    state.CursorClamp();
    // The undo records hold positions in the old text.
    state.Stb.undostate.undo_point = 0;
    state.Stb.undostate.undo_char_point = 0;
    state.Stb.undostate.redo_point = IMSTB_TEXTEDIT_UNDOSTATECOUNT;
    state.Stb.undostate.redo_char_point = IMSTB_TEXTEDIT_UNDOCHARCOUNT;
}

void take_stored_text(ImGuiID id, const std::string& stored) {
    if (ImGui::GetActiveID() != id || s_written_id != id || s_written == stored)
        return;
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id))
        reload_edit_state(*state, stored);
}

void note_written(ImGuiID id, const std::string& text) {
    if (ImGui::GetActiveID() == id) {
        if (s_written_id != id || s_written != text) {
            s_written_id = id;
            s_written = text;
        }
    } else if (s_written_id == id) {
        s_written_id = 0;
        s_written = std::string();
    }
}

} // namespace

ImGuiID text_field_id(ImGuiID seed) { return ImHashStr("##text", 0, seed); }

bool text_field_focused(ImGuiID seed) { return ImGui::GetActiveID() == text_field_id(seed); }

bool text_field(ImGuiID seed, std::string& text, const TextFieldLook& look) {
    const ImGuiID id = text_field_id(seed);
    take_stored_text(id, text);

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, look.padding);
    if (look.frameless) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    }
    // ImGui skips text of alpha 0 without laying it out; its cursor goes with it.
    if (look.text_hidden)
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    if (!look.text_hidden)
        fonts_note_text(text);
    if (look.hint)
        fonts_note_text(look.hint);
    ImGui::PushOverrideID(seed);
    const bool changed = ImGui::InputTextEx("##text", look.hint, text.data(), int(text.capacity()) + 1, look.size,
                                            look.flags | ImGuiInputTextFlags_CallbackResize, resize_text, &text);
    ImGui::PopID();
    ImGui::PopStyleColor(int(look.frameless) + int(look.text_hidden));
    ImGui::PopStyleVar(1 + int(look.frameless));

    note_written(id, text);
    return changed;
}

} // namespace tarq
