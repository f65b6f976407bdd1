// Menus and choices: the menu button's popup and submenus, the segmented strip, the drop-down.
// Sections: drawing · menu entries · menu button · segmented · drop-down
#include "runtime/window/menus.h"

#include "runtime/window/automation.h"
#include "runtime/window/menu_items.h"
#include "runtime/window/richtext.h"
#include "runtime/window/script_input.h"
#include "runtime/window/theme.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"
#include "runtime/window/window_shadow.h"

#include "imgui_internal.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarq {

namespace {

// ---- drawing ----

constexpr float kTitleSize = 15;
constexpr float kEntrySize = 14;
constexpr ImVec2 kEntryMin{180, 26};
constexpr float kMenuMinWidth = 190;
constexpr float kSeparatorSpace = 6;
constexpr float kChoiceSize = 13;
constexpr float kChoiceMargin = 3;
constexpr float kChoiceRounding = 9;
constexpr float kOptionRounding = 7;
constexpr float kOptionSpacing = 2;

std::vector<std::string_view> views(std::span<const Text> items) { return {items.begin(), items.end()}; }

std::shared_ptr<const RichLayout> one_line(std::string_view text, float size, ImU32 colour) {
    RichText job;
    job.append(text, {.size = size, .colour = colour});
    return richtext_layout(job);
}

void register_label(std::string_view text, const ImRect& rect) {
    if (window_scripted())
        label_register(text, Rect{rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y}, current_clip_rect());
}

// A frameless button: no fill until hovered, pressed or marked open. True when clicked.
struct Pressable {
    bool clicked = false;
    bool hovered = false;
};

Pressable pressable(const UiItem& item, bool open, float rounding) {
    Pressable result;
    if (!item.visible)
        return result;
    bool held = false;
    result.clicked = ImGui::ButtonBehavior(item.rect, item.id, &result.hovered, &held);
    if (held || result.hovered || open) {
        const ImGuiCol role = held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered;
        ImGui::GetWindowDrawList()->AddRectFilled(item.rect.Min, item.rect.Max, ImGui::GetColorU32(role), rounding);
    }
    return result;
}

// The text of a button, at the left after the padding, centred vertically.
void paint_text(const RichLayout& layout, const ImRect& rect, float padding_x) {
    ImVec2 at(rect.Min.x + padding_x, rect.Min.y + std::floor((rect.GetHeight() - layout.size.y) / 2));
    richtext_paint(*ImGui::GetWindowDrawList(), at, layout);
}

// Tells ImGui how wide the Ui's content is, so that an auto-sizing popup fits it.
void report_content(const Ui& ui) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos = ImMax(window->DC.CursorMaxPos, ui.min_rect().Max);
}

// A top-down Ui over an auto-sizing popup's content: at least as wide as the menu, unbounded below
// (the popup grows to what is placed).
Ui popup_content(ImGuiID id, float min_width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 min = window->DC.CursorPos;
    const float width = std::max(min_width, window->WorkRect.GetWidth());
    Ui ui(ImRect(min, ImVec2(min.x + width, min.y + 1.0e6f)), Flow::TopDown, CrossAlign::Min, id,
          ImGui::GetStyle().ItemSpacing);
    ui.set_min_width(min_width);
    return ui;
}

// ---- menu entries ----

constexpr ImGuiWindowFlags kPopupFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar
                                         | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;
// As ImGui's own submenus: a child menu, so that a click in it closes the parent list too, and one that
// keyboard navigation does not move into.
constexpr ImGuiWindowFlags kSubmenuFlags = kPopupFlags | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_NoNavFocus;

void separator(Ui& ui) {
    const float width = std::max(ui.available().GetWidth(), kEntryMin.x);
    UiItem item = ui_add_item(ui, ImVec2(width, kSeparatorSpace), ItemSense::None);
    if (!item.visible)
        return;
    const float y = std::floor(item.rect.GetCenter().y);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(item.rect.Min.x, y), ImVec2(item.rect.Max.x, y + 1),
                                              theme_u32(palette::kBorder));
}

float entry_padding() { return theme_sizes().button_padding.x; }

// An entry of a menu: a frameless button at least 180 x 26, as wide as the menu.
struct Entry {
    UiItem item;
    Pressable press;
};

Entry entry(Ui& ui, std::string_view text, bool open, bool arrow, bool hover_through = false) {
    auto layout = one_line(text, kEntrySize, theme_u32(palette::kText));
    const float arrow_room = arrow ? kEntrySize : 0;
    const ImVec2 size(std::max({kEntryMin.x, layout->size.x + 2 * entry_padding() + arrow_room,
                                ui.available().GetWidth()}),
                      std::max(kEntryMin.y, layout->size.y + 2 * theme_sizes().button_padding.y));
    Entry e;
    if (hover_through)
        ImGui::PushItemFlag(ImGuiItemFlags_NoWindowHoverableCheck, true);
    e.item = ui_add_item(ui, size, ItemSense::Click);
    register_label(text, e.item.rect);
    e.press = pressable(e.item, open, kWidgetRounding);
    if (hover_through)
        ImGui::PopItemFlag();
    if (!e.item.visible)
        return e;
    paint_text(*layout, e.item.rect, entry_padding());
    if (arrow) {
        const ImVec2 tip(e.item.rect.Max.x - entry_padding(), e.item.rect.GetCenter().y);
        const float half = kEntrySize * 0.25f;
        ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(tip.x - half, tip.y - half), ImVec2(tip.x, tip.y),
                                                      ImVec2(tip.x - half, tip.y + half), theme_u32(palette::kText));
    }
    return e;
}

// The list of one submenu, drawn while its button is hovered or was clicked.
void submenu(ImGuiID id, const Entry& button, const std::vector<std::string_view>& items, std::string_view group,
             Text& result) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    ImGui::SetNextWindowPos(ImVec2(parent->Rect().Max.x - 2, button.item.rect.Min.y - ImGui::GetStyle().WindowPadding.y));
    if (!ImGui::BeginPopupEx(id, kSubmenuFlags))
        return;
    shadow_under_window(ImGui::GetCurrentWindow(), kMenuRounding, kPopupShadow);
    Ui ui = popup_content(id, kMenuMinWidth);
    with_ui(ui, [&] {
        for (std::size_t index : menu_group_items(items, group)) {
            MenuItem item = menu_item_parse(items[index]);
            if (item.entry == "-") {
                separator(ui);
                continue;
            }
            if (entry(ui, item.entry, false, false).press.clicked) {
                result = Text(items[index]);
                ImGui::CloseCurrentPopup(); // a submenu closes its parent list with it
            }
        }
    });
    report_content(ui);
    ImGui::EndPopup();
}

// The lines of a menu in `ui`, inside the popup ImGui is drawing; the clicked item's text, else "".
Text draw_items(Ui& ui, const std::vector<std::string_view>& items) {
    Text result;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const int level = g.BeginPopupStack.Size;
    const bool child_open = g.OpenPopupStack.Size > level;
    const ImGuiID open_child = child_open ? g.OpenPopupStack[level].PopupId : 0;
    bool hovered_other = false; // an entry that is not the open submenu's button
    // The open submenu has the focus: ImGui would then let nothing in this list be hovered, yet the
    // pointer must be able to come back to it (ImGui's own menus do the same).
    const ImGuiWindow* child = child_open ? g.OpenPopupStack[level].Window : nullptr;
    const bool hover_through = child && (child->Flags & ImGuiWindowFlags_ChildMenu);

    for (const MenuRow& row : menu_rows(items)) {
        if (row.kind == MenuItemKind::Separator) {
            separator(ui);
            continue;
        }
        if (row.kind == MenuItemKind::Plain) {
            Entry e = entry(ui, items[row.item], false, false, hover_through);
            hovered_other |= e.press.hovered;
            if (e.press.clicked) {
                result = Text(items[row.item]);
                ImGui::CloseCurrentPopup();
            }
            continue;
        }
        const std::string_view group = menu_item_parse(items[row.item]).group;
        const ImGuiID sub_id = ImHashData(group.data(), group.size(), ui.id());
        const bool open = child_open && open_child == sub_id;
        Entry e = entry(ui, group, open, true, hover_through);
        if ((e.press.hovered || e.press.clicked) && !open)
            ImGui::OpenPopupEx(sub_id, ImGuiPopupFlags_None); // replaces another open submenu
        submenu(sub_id, e, items, group, result);
    }
    if (hovered_other && child_open && ImGui::IsPopupOpen(open_child, ImGuiPopupFlags_None))
        ImGui::ClosePopupToLevel(level, true);
    return result;
}

} // namespace

// ---- menu button ----

Text menu_items(std::span<const Text> items, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const std::vector<std::string_view> list = views(items);
    ui.set_min_width(kMenuMinWidth);
    Text result = draw_items(ui, list);
    report_content(ui);
    return result;
}

namespace {

// A list opens below its button, left edges together; a button in the window's right half lines the
// right edges up instead, so that the list never opens past the window's edge.
void place_below(const ImRect& button) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const bool right_half = button.GetCenter().x > viewport->Pos.x + viewport->Size.x / 2;
    ImGui::SetNextWindowPos(ImVec2(right_half ? button.Max.x : button.Min.x, button.Max.y), ImGuiCond_Always,
                            ImVec2(right_half ? 1.0f : 0.0f, 0.0f));
}

} // namespace

Text menu_button(std::string_view title, std::span<const Text> items, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const std::vector<std::string_view> list = views(items);
    auto layout = one_line(title, kTitleSize, theme_u32(palette::kText));
    const ImVec2 padding(theme_sizes().button_padding.x, theme_sizes().button_padding.y);
    const ImVec2 size(layout->size.x + 2 * padding.x,
                      std::max(layout->size.y + 2 * padding.y, theme_sizes().interact_height));
    UiItem item = ui_add_item(ui, size, ItemSense::Click);
    register_label(title, item.rect);

    const ImGuiID popup_id = ImHashStr("menu", 0, item.id);
    const bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    // While the list is open, a click on the button lands outside it: ImGui closes the list, and the
    // button, not hoverable under an open popup, does not open it again.
    Pressable press = pressable(item, open, kWidgetRounding);
    if (item.visible)
        paint_text(*layout, item.rect, padding.x);
    if (press.clicked)
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);

    Text result;
    place_below(item.rect);
    if (ImGui::BeginPopupEx(popup_id, kPopupFlags)) {
        shadow_under_window(ImGui::GetCurrentWindow(), kMenuRounding, kPopupShadow);
        Ui content = popup_content(popup_id, kMenuMinWidth);
        with_ui(content, [&] { result = draw_items(content, list); });
        report_content(content);
        ImGui::EndPopup();
    }
    return result;
}

Text menu_button(std::string_view title, std::initializer_list<std::string_view> items, std::source_location loc) {
    std::vector<Text> texts(items.begin(), items.end());
    return menu_button(title, texts, loc);
}

// ---- segmented ----

Text segmented(std::span<const Text> options, std::string_view current, std::source_location loc) {
    Ui& ui = current_ui(loc);
    const ThemeSizes& sizes = theme_sizes();
    const float min_height = touch_mode() ? 35 : 26;

    struct Option {
        std::shared_ptr<const RichLayout> layout;
        ImVec2 size;
        bool selected;
    };
    std::vector<Option> shown;
    shown.reserve(options.size());
    ImVec2 inner(0, 0);
    for (const Text& option : options) {
        const bool selected = option == current;
        auto layout = one_line(option, kChoiceSize, theme_u32(selected ? palette::kText : palette::kTextDim));
        ImVec2 size(layout->size.x + 2 * sizes.button_padding.x,
                    std::max(layout->size.y + 2 * sizes.button_padding.y, min_height));
        inner.x += size.x;
        inner.y = std::max(inner.y, size.y);
        shown.push_back({std::move(layout), size, selected});
    }
    if (shown.size() > 1)
        inner.x += kOptionSpacing * float(shown.size() - 1);

    Text result(current);
    UiItem frame = ui_add_item(ui, inner + ImVec2(2 * kChoiceMargin, 2 * kChoiceMargin), ItemSense::None);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (frame.visible) {
        draw->AddRectFilled(frame.rect.Min, frame.rect.Max, theme_u32(palette::kDeepest), kChoiceRounding);
        draw->AddRect(frame.rect.Min, frame.rect.Max, theme_u32(palette::kBorder), kChoiceRounding, 0, 1.0f);
    }
    const ImRect strip(frame.rect.Min + ImVec2(kChoiceMargin, kChoiceMargin), frame.rect.Max - ImVec2(kChoiceMargin, kChoiceMargin));
    Ui row(strip, Flow::LeftToRight, CrossAlign::Centre, frame.id, ImVec2(kOptionSpacing, ui.spacing().y));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Option& option = shown[i];
        UiItem item = ui_add_item(row, option.size, ItemSense::Click);
        register_label(options[i], item.rect);
        if (!item.visible)
            continue;
        if (option.selected)
            draw->AddRectFilled(item.rect.Min, item.rect.Max, theme_u32(palette::kSurface), kOptionRounding);
        Pressable press = pressable(item, false, kOptionRounding);
        if (press.clicked)
            result = options[i];
        const ImVec2 at(item.rect.Min.x + std::floor((item.rect.GetWidth() - option.layout->size.x) / 2),
                        item.rect.Min.y + std::floor((item.rect.GetHeight() - option.layout->size.y) / 2));
        richtext_paint(*draw, at, *option.layout);
    }
    return result;
}

Text segmented(std::initializer_list<std::string_view> options, std::string_view current, std::source_location loc) {
    std::vector<Text> texts(options.begin(), options.end());
    return segmented(texts, current, loc);
}

// ---- drop-down ----

namespace {
// The option clicked in this frame, the current one included.
std::optional<Text> clicked_option(std::span<const Text> options, std::string_view current, std::source_location loc) {
    std::optional<Text> clicked;
    for (const Text& option : options)
        if (selectable(option, option == current, loc))
            clicked = option;
    return clicked;
}
} // namespace

Text option_list(std::span<const Text> options, std::string_view current, std::source_location loc) {
    current_ui(loc);
    return clicked_option(options, current, loc).value_or(Text(current));
}

Text dropdown(std::string_view name, std::string_view current, std::span<const Text> options,
              std::source_location loc) {
    return dropdown(name, current, options, "", loc);
}

Text dropdown(std::string_view name, std::string_view current, std::span<const Text> options,
              std::string_view script_name, std::source_location loc) {
    Ui& ui = current_ui(loc);
    // The box: the current option and a caret, framed like a text field.
    auto layout = one_line(current, kEntrySize, theme_u32(palette::kText));
    const ImVec2 padding(theme_sizes().button_padding.x, theme_sizes().button_padding.y);
    const float caret = kEntrySize;
    const ImVec2 size(std::max(layout->size.x + 2 * padding.x + caret, kEntryMin.x),
                      std::max(layout->size.y + 2 * padding.y, theme_sizes().interact_height));
    UiItem item = ui_add_item(ui, size, ItemSense::Click);
    register_label(current, item.rect);
    if (!script_name.empty())
        register_label(script_name, item.rect);
    const ImGuiID popup_id = ImHashData(name.data(), name.size(), ui.id());
    const bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    if (item.visible) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(item.rect.Min, item.rect.Max, theme_u32(palette::kDeepest), kWidgetRounding);
        Pressable press = pressable(item, open, kWidgetRounding);
        draw->AddRect(item.rect.Min, item.rect.Max, theme_u32(palette::kBorder), kWidgetRounding, 0, 1.0f);
        paint_text(*layout, item.rect, padding.x);
        const ImVec2 tip(item.rect.Max.x - padding.x - caret / 2, item.rect.GetCenter().y + caret * 0.2f);
        const float half = caret * 0.25f;
        draw->AddTriangleFilled(ImVec2(tip.x - half, tip.y - half), ImVec2(tip.x + half, tip.y - half), tip,
                                theme_u32(palette::kText));
        if (press.clicked)
            ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    }

    Text result(current);
    place_below(item.rect);
    if (ImGui::BeginPopupEx(popup_id, kPopupFlags)) {
        shadow_under_window(ImGui::GetCurrentWindow(), kMenuRounding, kPopupShadow);
        Ui content = popup_content(popup_id, item.rect.GetWidth());
        std::optional<Text> clicked;
        with_ui(content, [&] { clicked = clicked_option(options, current, loc); });
        report_content(content);
        if (clicked) {
            result = *clicked;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return result;
}

} // namespace tarq
