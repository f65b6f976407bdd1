// The library's rows: one per project of the workspace root and, below each expanded project or
// folder, one per entry; each with its caret, icon and name, and its right-click menu. Nothing is
// cached: every expanded folder is listed again in each frame, so changes made outside Studio show
// at once.
// Sections: rows · row menu · listings
#include "studio/projects/library.h"

#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/menus.h"
#include "runtime/window/registry.h"
#include "runtime/window/richtext.h"
#include "runtime/window/script_input.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"

#include "imgui_internal.h"

#include <cmath>
#include <optional>

namespace studio {
using namespace tarq;

namespace {

// ---- rows ----

namespace row_colour {
constexpr ColourPair kSelectedFill{{22, 9, 1, 26}, {30, 16, 7, 30}}; // the accent, translucent
constexpr ColourPair kAccent = palette::kAccent;
constexpr ColourPair kHoverFill = palette::kSurface;
constexpr ColourPair kGrey = palette::kTextDim;
constexpr ColourPair kSelectedLabel = palette::kText;
constexpr ColourPair kLabel{{26, 26, 31, 235}, {213, 213, 217, 235}}; // the text colour at 92 %
constexpr ColourPair kSpace{{127, 219, 202}, {127, 219, 202}};
constexpr ColourPair kFolder{{122, 162, 247}, {122, 162, 247}};
constexpr ColourPair kMarkdown{{158, 206, 106}, {158, 206, 106}};
constexpr ColourPair kPage{{199, 146, 234}, {199, 146, 234}};
} // namespace row_colour

constexpr float kRowHeight = 25;
constexpr float kTouchRowHeight = 38.5f;
constexpr float kIndent = 14;
constexpr float kRounding = 6;
constexpr float kCaretSize = 11;
constexpr float kIconSize = 15;

// The icon font's users-three glyph (U+E68E), which has no name in the icon table.
constexpr std::string_view kSharedGlyph = "\xEE\x9A\x8E";

// The row drawn last on this thread, for the menu attached after it.
struct LastRow {
    ImGuiID id = 0;
    bool secondary_click = false;
};
thread_local std::optional<LastRow> s_last_row;

struct RowIcon {
    std::string_view glyph;
    const ColourPair& colour;
};

RowIcon row_icon(std::string_view label, std::string_view kind, bool open) {
    static const Text cube = icon("cube"), folder = icon("folder"), folder_open = icon("folder-open"),
                      code = icon("code"), note = icon("note"), layout = icon("layout"), text = icon("text");
    if (kind == "project")
        return {cube, row_colour::kAccent};
    if (kind == "space")
        return {kSharedGlyph, row_colour::kSpace};
    if (kind == "folder")
        return {open ? folder_open : folder, row_colour::kFolder};
    // Endings compared byte for byte: "MAIN.TQ" is plain text.
    if (label.ends_with(".tq"))
        return {code, row_colour::kAccent};
    if (label.ends_with(".md"))
        return {note, row_colour::kMarkdown};
    if (label.ends_with(".tqp"))
        return {layout, row_colour::kPage};
    return {text, row_colour::kGrey};
}

// One line of text at that size, centred on `at` vertically, and horizontally too or starting there.
enum class Across { FromLeft, Centred };
void paint_line(ImDrawList& draw, std::string_view text, float size, const ColourPair& colour, ImVec2 at, Across across) {
    RichText job;
    job.append(text, {.size = size, .colour = theme_u32(colour)});
    const auto layout = richtext_layout(job);
    const float x = across == Across::Centred ? at.x - layout->size.x / 2 : at.x;
    richtext_paint(draw, ImVec2(std::round(x), std::round(at.y - layout->size.y / 2)), *layout);
}

RowClick click_of(bool pressed) {
    if (!pressed)
        return RowClick::None;
    // One press can be several things; the double click wins, then the secondary button.
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        return RowClick::DoubleClick;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        return RowClick::Secondary;
    return RowClick::Click; // the primary button, or activation from the keyboard
}

} // namespace

RowClick tree_row_draw(std::string_view label, int depth, std::string_view kind, bool open, bool selected) {
    Ui& ui = current_ui();
    const float height = touch_mode() ? kTouchRowHeight : kRowHeight;
    const UiItem item = ui_add_item(ui, ImVec2(ui.available().GetWidth(), height), ItemSense::None);
    // From the label within the folder's id scope, not from call order: a row keeps its id when
    // rows above it come or go between a press and its release.
    const ImGuiID id = ImHashData(label.data(), label.size(), ImGui::GetCurrentWindow()->IDStack.back());
    s_last_row = LastRow{id, false};
    const ImRect& rect = item.rect;
    // Also while scrolled out of view: a script's tap scrolls to what is registered.
    label_register(label, Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}, current_clip_rect());
    if (!item.visible || !ImGui::ItemAdd(rect, id))
        return RowClick::None;

    bool hovered = false, held = false;
    constexpr ImGuiButtonFlags kSense =
        int(ImGuiButtonFlags_PressedOnClick) | ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight;
    const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held, kSense);
    const RowClick click = click_of(pressed);
    s_last_row->secondary_click = click == RowClick::Secondary;

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (selected) {
        draw.AddRectFilled(rect.Min, rect.Max, theme_u32(row_colour::kSelectedFill), kRounding);
        draw.AddRectFilled(ImVec2(rect.Min.x, rect.Min.y + 5), ImVec2(rect.Min.x + 2.5f, rect.Max.y - 5),
                           theme_u32(row_colour::kAccent), 2);
    } else if (hovered) {
        draw.AddRectFilled(rect.Min, rect.Max, theme_u32(row_colour::kHoverFill), kRounding);
    }
    const float x0 = rect.Min.x + 6 + kIndent * float(depth);
    const float centre = rect.GetCenter().y;
    const bool project = kind == "project" || kind == "space";
    draw.PushClipRect(rect.Min, rect.Max, true);
    if (kind != "file") {
        static const Text caret_down = icon("caret-down"), caret_right = icon("caret-right");
        paint_line(draw, open ? caret_down : caret_right, kCaretSize, row_colour::kGrey, ImVec2(x0 + 6, centre),
                   Across::Centred);
    }
    const RowIcon glyph = row_icon(label, kind, open);
    paint_line(draw, glyph.glyph, kIconSize, glyph.colour, ImVec2(x0 + 22, centre), Across::Centred);
    paint_line(draw, label, project ? 14 : 13.5f, selected ? row_colour::kSelectedLabel : row_colour::kLabel,
               ImVec2(x0 + 34, centre), Across::FromLeft);
    draw.PopClipRect();
    return click;
}

// ---- row menu ----

void library_menu_draw(std::string_view path, std::string_view kind) {
    if (!s_last_row)
        return;
    const ImGuiID popup_id = ImHashStr("menu", 0, s_last_row->id);
    if (s_last_row->secondary_click)
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None); // at the pointer
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar
                                        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
    if (!ImGui::BeginPopupEx(popup_id, kFlags))
        return;
    Text chosen;
    Ui content = ui_window_content(popup_id, true);
    with_ui(content, [&] { chosen = menu_items(row_menu_items(kind)); });
    ImGui::EndPopup();
    row_menu_chosen(path, chosen);
}

// ---- listings ----

void library_root_draw() {
    for (const Text& name : list_dir(workspace_root())) {
        // Files in the root are never projects; dot folders are Studio's and the tools' own.
        if (name.starts_with('.') || !path_resolves_as_is(name) || !path_is_folder(path_resolve(name)))
            continue;
        const bool open = state_get("open:" + name) == "1";
        const std::string_view kind = project_is_shared(name) ? "space" : "project";
        const RowClick click = tree_row_draw(name, 0, kind, open, state_get("selected") == name);
        folder_row_clicked(name, click, open);
        library_menu_draw(name, "project"); // a shared project's menu too
        // As the row showed it: a project opened by this click shows its files from the next frame.
        if (open)
            library_tree_draw(name, 1);
    }
}

void library_tree_draw(std::string_view folder, int depth) {
    // The folder's path scopes its rows' ids: names repeat across folders.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::PushOverrideID(ImHashData(folder.data(), folder.size(), window->IDStack.back()));
    // path_resolve answers this for what it would not keep as it is (a name holding ":" or "\"):
    // no entry of a folder is called ".tarq-refused" at the root.
    const Text refused = path_resolve("/");
    // Read once per folder: a click below changes it for the next frame's drawing.
    const Text selection = state_get("selected");
    for (const Text& name : list_dir(path_resolve(folder))) {
        if (library_hides(name))
            continue;
        const Text child = Text(folder) + "/" + name;
        const Text full = path_resolve(child);
        if (full == refused)
            continue;
        const bool selected = selection == child;
        if (path_is_folder(full)) {
            const bool open = state_get("open:" + child) == "1";
            const RowClick click = tree_row_draw(name, depth, "folder", open, selected);
            folder_row_clicked(child, click, open);
            library_menu_draw(child, "folder");
            if (open)
                library_tree_draw(child, depth + 1);
        } else {
            // Files, special files, and entries that can't be examined (a broken link): open_file
            // refuses what is not an ordinary file.
            file_row_clicked(child, tree_row_draw(name, depth, "file", false, selected));
            library_menu_draw(child, "file");
        }
    }
    ImGui::PopID();
}

} // namespace studio
