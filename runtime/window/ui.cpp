// The layout object and the per-thread frame context: the current Ui, the open rows and column sets.
// Sections: layout · frame context · rows and columns · building blocks · the frame
#include "runtime/window/ui.h"

#include "runtime/failure.h"
#include "runtime/window/scale.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tarq {

// ---- layout ----

Ui::Ui(const ImRect& max_rect, Flow flow, CrossAlign cross, ImGuiID id, ImVec2 spacing)
    : m_max_rect(max_rect), m_spacing(spacing), m_id(id), m_flow(flow), m_cross(cross) {
    m_cursor = flow == Flow::RightToLeft ? ImVec2(max_rect.Max.x, max_rect.Min.y) : max_rect.Min;
    m_min_rect = ImRect(m_cursor, m_cursor);
}

ImRect Ui::available() const {
    const ImRect& m = m_max_rect;
    switch (m_flow) {
    case Flow::TopDown:
        return ImRect(m.Min.x, m_cursor.y, std::max(m.Min.x, m.Max.x), std::max(m_cursor.y, m.Max.y));
    case Flow::LeftToRight:
        return ImRect(m_cursor.x, m.Min.y, std::max(m_cursor.x, m.Max.x), std::max(m.Min.y, m.Max.y));
    case Flow::RightToLeft:
        return ImRect(std::min(m.Min.x, m_cursor.x), m.Min.y, m_cursor.x, std::max(m.Min.y, m.Max.y));
    }
    return m;
}

// Where an item of that size goes. In a centred flow the frame spans the whole cross extent, so a row
// of centred items is as high as its max rect once it holds anything.
ImRect Ui::frame_for(ImVec2 size) const {
    const ImRect avail = available();
    const bool centred = m_cross == CrossAlign::Centre;
    switch (m_flow) {
    case Flow::TopDown: {
        float width = centred ? std::max(size.x, avail.GetWidth()) : size.x;
        return ImRect(avail.Min.x, m_cursor.y, avail.Min.x + width, m_cursor.y + size.y);
    }
    case Flow::LeftToRight: {
        float height = centred ? std::max(size.y, avail.GetHeight()) : size.y;
        return ImRect(m_cursor.x, avail.Min.y, m_cursor.x + size.x, avail.Min.y + height);
    }
    case Flow::RightToLeft: {
        float height = centred ? std::max(size.y, avail.GetHeight()) : size.y;
        return ImRect(m_cursor.x - size.x, avail.Min.y, m_cursor.x, avail.Min.y + height);
    }
    }
    return ImRect();
}

void Ui::advance_past(const ImRect& frame) {
    switch (m_flow) {
    case Flow::TopDown:
        m_cursor.y = frame.Max.y + m_spacing.y;
        break;
    case Flow::LeftToRight:
        m_cursor.x = frame.Max.x + m_spacing.x;
        break;
    case Flow::RightToLeft:
        m_cursor.x = frame.Min.x - m_spacing.x;
        break;
    }
    m_min_rect.Add(frame);
}

ImRect Ui::allocate(ImVec2 size) {
    size = ImVec2(std::max(size.x, 0.0f), std::max(size.y, 0.0f));
    // Every widget comes here: the usual flows, a left-aligned column and a top-aligned row, take the
    // short way, which is frame_for and advance_past worked out for them.
    if (m_cross == CrossAlign::Min && m_flow != Flow::RightToLeft) {
        const bool column = m_flow == Flow::TopDown;
        const ImVec2 min = column ? ImVec2(m_max_rect.Min.x, m_cursor.y) : ImVec2(m_cursor.x, m_max_rect.Min.y);
        const ImRect frame(min, min + size);
        if (column)
            m_cursor.y = frame.Max.y + m_spacing.y;
        else
            m_cursor.x = frame.Max.x + m_spacing.x;
        m_min_rect.Add(frame);
        return frame;
    }
    const ImRect frame = frame_for(size);
    advance_past(frame);
    if (m_cross == CrossAlign::Min)
        return ImRect(frame.Min, frame.Min + size);
    ImVec2 min = frame.Min;
    if (m_flow == Flow::TopDown)
        min.x += (frame.GetWidth() - size.x) / 2;
    else
        min.y += (frame.GetHeight() - size.y) / 2;
    return ImRect(min, min + size);
}

void Ui::allocate_rect(const ImRect& rect) {
    advance_past(rect);
    next_id();
}

void Ui::add_space(float points) {
    switch (m_flow) {
    case Flow::TopDown:
        m_cursor.y += points;
        m_min_rect.Add(ImVec2(m_min_rect.Min.x, m_cursor.y));
        break;
    case Flow::LeftToRight:
        m_cursor.x += points;
        m_min_rect.Add(ImVec2(m_cursor.x, m_min_rect.Min.y));
        break;
    case Flow::RightToLeft:
        m_cursor.x -= points;
        m_min_rect.Add(ImVec2(m_cursor.x, m_min_rect.Min.y));
        break;
    }
}

void Ui::set_min_width(float width) {
    if (width <= 0)
        return;
    const ImRect frame = frame_for(ImVec2(width, 0));
    m_min_rect.Min.x = std::min(m_min_rect.Min.x, frame.Min.x);
    m_min_rect.Max.x = std::max(m_min_rect.Max.x, frame.Max.x);
}

void Ui::take_edge(const ImRect& taken, const ImRect& rest) {
    m_min_rect.Add(taken);
    m_max_rect = rest;
    m_cursor = m_flow == Flow::RightToLeft ? ImVec2(rest.Max.x, rest.Min.y) : rest.Min;
    next_id();
}

ImGuiID Ui::next_id() {
    // Every widget takes one, labels too: an integer mix rather than ImGui's byte-wise CRC keeps that
    // cheap, and spreads the ids as well.
    std::uint32_t h = m_id ^ (std::uint32_t(m_counter) * 0x9e3779b9u + 0x7f4a7c15u);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    ++m_counter;
    return h != 0 ? h : 1; // 0 means "no id" to ImGui
}

// ---- frame context ----

namespace {

// Which of the two stacks an opening went on; kept in opening order so that closing one thing first
// closes whatever was opened inside it, and nothing is left holding a Ui that is gone.
enum class Opened : std::uint8_t { Row, Columns };

struct RowEntry {
    Ui* parent;
    Ui* row; // a slot of the context
};

struct ColumnGroup {
    Ui* parent;
    std::size_t first_slot;
    std::size_t count; // 1..12
    std::int64_t index;
};

struct FrameContext {
    Ui* current = nullptr;
    std::vector<RowEntry> rows;
    std::vector<ColumnGroup> groups;
    std::vector<Opened> opened;
    // Openings below this index belong to an enclosing body: the body that runs now cannot close them.
    std::size_t floor = 0;
    // Child Uis of rows and columns, taken and given back in stack order and kept from frame to frame,
    // so that references to them stay valid while the stacks grow and no frame allocates once warm.
    std::vector<std::unique_ptr<Ui>> slots;
    std::size_t slots_used = 0;
    std::uint64_t images = 0;
    std::string clipboard;
    bool clipboard_pending = false;
};

thread_local FrameContext s_context;

Ui* take_slot(FrameContext& c, const Ui& ui) {
    if (c.slots_used == c.slots.size())
        c.slots.push_back(std::make_unique<Ui>(ui));
    else
        *c.slots[c.slots_used] = ui;
    return c.slots[c.slots_used++].get();
}

// The two closings; the caller has checked that the innermost opening is of that kind.
void close_row(FrameContext& c) {
    RowEntry entry = c.rows.back();
    c.rows.pop_back();
    c.opened.pop_back();
    entry.parent->allocate_rect(entry.row->min_rect());
    c.current = entry.parent;
    c.slots_used -= 1;
}

void close_columns(FrameContext& c) {
    ColumnGroup group = c.groups.back();
    c.groups.pop_back();
    c.opened.pop_back();
    ImRect used = c.slots[group.first_slot]->min_rect();
    for (std::size_t i = 1; i < group.count; ++i)
        used.Add(c.slots[group.first_slot + i]->min_rect());
    group.parent->allocate_rect(used);
    c.current = group.parent;
    c.slots_used -= group.count;
}

// Closes the innermost openings, innermost first, until `depth` remain.
void close_to(FrameContext& c, std::size_t depth) {
    while (c.opened.size() > depth) {
        if (c.opened.back() == Opened::Row)
            close_row(c);
        else
            close_columns(c);
    }
}

// Forgets the innermost openings until `depth` remain, touching none of their Uis.
void drop_to(FrameContext& c, std::size_t depth) {
    while (c.opened.size() > depth) {
        if (c.opened.back() == Opened::Row) {
            c.rows.pop_back();
            c.slots_used -= 1;
        } else {
            c.slots_used -= c.groups.back().count;
            c.groups.pop_back();
        }
        c.opened.pop_back();
    }
}

// Closes everything opened after the innermost opening of `kind`, then that one.
void close_innermost(FrameContext& c, Opened kind) {
    while (c.opened.back() != kind)
        c.opened.back() == Opened::Row ? close_row(c) : close_columns(c);
    kind == Opened::Row ? close_row(c) : close_columns(c);
}

// Whether an opening of that kind exists that the running body may close.
bool closable(const FrameContext& c, Opened kind) {
    for (std::size_t i = c.opened.size(); i > c.floor; --i)
        if (c.opened[i - 1] == kind)
            return true;
    return false;
}

void reset(FrameContext& c) {
    c.current = nullptr;
    c.rows.clear();
    c.groups.clear();
    c.opened.clear();
    c.floor = 0;
    c.slots_used = 0;
}

} // namespace

Ui& current_ui(std::source_location loc) {
    if (!s_context.current)
        fail(kNoFrameMessage, loc);
    return *s_context.current;
}

bool ui_in_frame() { return s_context.current != nullptr; }

bool ui_row_open() { return !s_context.rows.empty(); }

void with_ui(Ui& ui, BodyRef body) {
    FrameContext& c = s_context;
    // Also when the body fails: what it opened refers to Uis that its unwinding ends, so it is dropped
    // without being closed, and the caller's Ui is current again.
    struct Restore {
        FrameContext& c;
        Ui* previous;
        std::size_t previous_floor;
        ~Restore() {
            drop_to(c, c.floor);
            c.floor = previous_floor;
            c.current = previous;
        }
    } restore{c, c.current, c.floor};
    c.floor = c.opened.size();
    c.current = &ui;
    body();
    close_to(c, c.floor);
}

// ---- rows and columns ----

namespace {
void open_row(const ImRect& max_rect, Flow flow, CrossAlign cross, std::source_location loc) {
    FrameContext& c = s_context;
    Ui& parent = current_ui(loc);
    Ui* row = take_slot(c, ui_child(parent, max_rect, flow, cross));
    c.rows.push_back({&parent, row});
    c.opened.push_back(Opened::Row);
    c.current = row;
}
} // namespace

void row_start(std::source_location loc) {
    open_row(current_ui(loc).available(), Flow::LeftToRight, CrossAlign::Min, loc);
}

void row_start_tall(std::source_location loc) {
    const Ui& ui = current_ui(loc);
    ImRect rect = ui.available();
    const float height = std::max(theme_sizes().interact_height, 26.0f) + 2.0f;
    if (ui.flow() != Flow::TopDown && ui.cross() == CrossAlign::Centre)
        rect.Min.y = std::floor(ui.max_rect().GetCenter().y - height / 2);
    rect.Max.y = rect.Min.y + height;
    open_row(rect, Flow::LeftToRight, CrossAlign::Centre, loc);
}

void row_start_right(std::source_location loc) {
    ImRect rect = current_ui(loc).available();
    rect.Max.y = rect.Min.y + std::max(theme_sizes().interact_height, 26.0f) + 2.0f;
    open_row(rect, Flow::RightToLeft, CrossAlign::Centre, loc);
}

void row_end(std::source_location loc) {
    FrameContext& c = s_context;
    if (!closable(c, Opened::Row))
        fail("row_end() without row_start()", loc);
    close_innermost(c, Opened::Row);
}

void columns_start(std::int64_t n, std::source_location loc) {
    FrameContext& c = s_context;
    Ui& parent = current_ui(loc);
    const ImRect avail = parent.available();
    const std::size_t count = n < 2 ? 1 : n > 12 ? 12 : std::size_t(n);
    constexpr float kGap = 12.0f;
    const float width = std::max((avail.GetWidth() - kGap * float(count - 1)) / float(count), 40.0f);
    const float height = std::max(avail.GetHeight(), 1.0f);
    const std::size_t first = c.slots_used;
    for (std::size_t i = 0; i < count; ++i) {
        ImVec2 min(avail.Min.x + float(i) * (width + kGap), avail.Min.y);
        take_slot(c, ui_child(parent, ImRect(min, min + ImVec2(width, height)), Flow::TopDown, CrossAlign::Min));
    }
    c.groups.push_back({&parent, first, count, 0});
    c.opened.push_back(Opened::Columns);
    c.current = c.slots[first].get();
}

void next_column() {
    FrameContext& c = s_context;
    // The runtime's own position, not the program's: so the message names no program line.
    if (c.groups.empty())
        fail("next_column() without columns_start()");
    ColumnGroup& group = c.groups.back();
    if (std::size_t(group.index) + 1 < group.count)
        group.index += 1;
    c.current = c.slots[group.first_slot + std::size_t(group.index)].get();
}

void columns_end(std::source_location loc) {
    FrameContext& c = s_context;
    if (!closable(c, Opened::Columns))
        fail("columns_end() without columns_start()", loc);
    close_innermost(c, Opened::Columns);
}

// ---- building blocks ----

UiItem ui_add_item(Ui& ui, ImVec2 size, ItemSense sense) {
    UiItem item{ui.allocate(size), ui.next_id(), false};
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return item;
    // ImGui learns the window's content size from ItemSize; the cursor is ours, so set it first.
    ImGui::SetCursorScreenPos(item.rect.Min);
    ImGui::ItemSize(item.rect.GetSize());
    switch (sense) {
    case ItemSense::None:
        item.visible = ImGui::ItemAdd(item.rect, 0);
        break;
    case ItemSense::Hover:
        item.visible = ImGui::ItemAdd(item.rect, item.id, nullptr, ImGuiItemFlags_NoNav);
        break;
    case ItemSense::Click:
        item.visible = ImGui::ItemAdd(item.rect, item.id);
        break;
    }
    return item;
}

void ui_take_rect(Ui& ui, const ImRect& rect) {
    ui.allocate_rect(rect);
    if (ImGui::GetCurrentWindow()->SkipItems)
        return;
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::ItemSize(rect.GetSize());
}

Ui ui_child(Ui& parent, const ImRect& max_rect, Flow flow, CrossAlign cross) {
    return Ui(max_rect, flow, cross, parent.next_id(), parent.spacing());
}

Ui ui_window_content(ImGuiID id, bool unbounded_height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 min = window->DC.CursorPos;
    ImVec2 max(window->WorkRect.Max.x, unbounded_height ? min.y + 1.0e6f : window->WorkRect.Max.y);
    max = ImMax(max, min);
    return Ui(ImRect(min, max), Flow::TopDown, CrossAlign::Min, id, ImGui::GetStyle().ItemSpacing);
}

ImGuiID ui_pair_id(std::string_view prefix, std::string_view name) {
    // A NUL between the two: ("ab", "c") and ("a", "bc") must not meet.
    const char separator = '\0';
    ImGuiID seed = ImHashData(prefix.data(), prefix.size(), 0);
    seed = ImHashData(&separator, 1, seed);
    ImGuiID id = ImHashData(name.data(), name.size(), seed);
    return id != 0 ? id : 1;
}

void ui_copy_at_frame_end(std::string_view text) {
    s_context.clipboard.assign(text);
    s_context.clipboard_pending = true;
}

std::uint64_t ui_next_image_number() { return s_context.images++; }

// ---- the frame ----

void ui_frame(BodyRef frame) {
    FrameContext& c = s_context;
    // A failed frame ends its thread; whatever it opened must not reach a later frame all the same.
    struct Reset {
        FrameContext& c;
        ~Reset() { reset(c); }
    } guard{c};
    reset(c);
    c.images = 0;
    c.clipboard_pending = false;
    Ui root = ui_window_content(ImGui::GetCurrentWindow()->ID, false);
    c.current = &root;
    frame();
    close_to(c, 0);
    c.current = nullptr;
    if (c.clipboard_pending) {
        c.clipboard_pending = false;
        // The text stops at a NUL byte: the system clipboard holds C strings.
        SDL_SetClipboardText(c.clipboard.c_str());
    }
}

} // namespace tarq
