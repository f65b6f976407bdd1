#pragma once
// The ImGui text field under every input of the window API: a std::string edited in place, with ids
// of our own, and the rule that a field being edited takes a stored text it did not write itself.
// Window thread, inside a frame.
#include "imgui.h"

#include <string>

namespace tarq {

// The ImGui id of the field drawn with text_field(seed, ...).
ImGuiID text_field_id(ImGuiID seed);
// True while the field drawn with that seed holds the keyboard focus (is being edited).
bool text_field_focused(ImGuiID seed);

struct TextFieldLook {
    const char* hint = nullptr;      // shown while the text is empty; null for none
    ImVec2 size{0, 0};               // ImGui's item size rules: 0 takes the default, negative the rest
    ImVec2 padding{8, 6};            // between the field's edge and its text
    ImGuiInputTextFlags flags = 0;   // Multiline, Password, AllowTabInput, ...
    bool frameless = false;          // no fill, no border: what is drawn behind shows through
    bool text_hidden = false;        // the caller draws the text (and the cursor) itself
};

// An ImGui text field at ImGui's cursor editing `text`. Before it is drawn, a field being edited whose
// stored text is not what it last wrote takes that text (cursor and selection kept where they still
// fit; its undo history goes, as it belongs to the other text). True when the text changed.
bool text_field(ImGuiID seed, std::string& text, const TextFieldLook& look);

} // namespace tarq
