#pragma once
// The current-Ui context: our own small layout object over Dear ImGui, and the thread-local frame
// context that tells every widget function which Ui it draws into.
//
// A Ui is a placed region: a max rect, a flow (top-down, left-to-right or right-to-left), a cross
// alignment, a cursor where the next item goes, the item spacing of the style, the min rect of what
// was placed so far, and an id from which the ids of the items inside it are derived in call order.
// A widget measures itself first, then asks the current Ui for its rect (`ui_add_item`), and uses
// ImGui's behaviours and draw list on that rect. Sizes being known before placement is what lets a
// right-to-left row work.
//
// How a widget is written (see widgets.cpp):
//     Ui& ui = current_ui(loc);                         // fails outside fn frame()
//     UiItem item = ui_add_item(ui, size, ItemSense::Click);
//     bool hovered, held;
//     bool clicked = item.visible && ImGui::ButtonBehavior(item.rect, item.id, &hovered, &held);
//     ... draw with ImGui::GetWindowDrawList() on item.rect ...
// How a container is written: make a child Ui (`ui_child`) or, for an ImGui window or child window,
// a Ui over its content (`ui_window_content`), run the body with `with_ui`, and let the parent take
// the space it used (`ui_take_rect`).
//
// Everything here runs on the window thread, inside the program's frame.
#include "imgui.h"
#include "imgui_internal.h"

#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>
#include <type_traits>

namespace tarq {

// The message of every widget call made while no frame is being drawn on this thread.
inline constexpr const char* kNoFrameMessage = "window widgets can only be used while fn frame() is drawing";

enum class Flow : std::uint8_t { TopDown, LeftToRight, RightToLeft };
// Where an item sits across the flow: at the start (top or left), or centred.
enum class CrossAlign : std::uint8_t { Min, Centre };

class Ui {
public:
    Ui(const ImRect& max_rect, Flow flow, CrossAlign cross, ImGuiID id, ImVec2 spacing);

    const ImRect& max_rect() const { return m_max_rect; }
    // The smallest rect holding everything placed; a zero-size rect at the start while nothing is.
    const ImRect& min_rect() const { return m_min_rect; }
    ImVec2 cursor() const { return m_cursor; }
    Flow flow() const { return m_flow; }
    CrossAlign cross() const { return m_cross; }
    ImVec2 spacing() const { return m_spacing; }
    ImGuiID id() const { return m_id; }
    // Labels wrap at the available width in top-down flows and extend in rows.
    bool wraps_text() const { return m_flow == Flow::TopDown; }

    // From the cursor to the far end of the max rect (never of negative size).
    ImRect available() const;
    // Places an item of that size at the cursor: returns its rect and moves the cursor past it plus the
    // spacing. Items in a centred flow take the whole cross extent as their frame.
    ImRect allocate(ImVec2 size);
    // Takes a rect placed by hand (a child's min rect) as the next item: the cursor moves past it plus
    // the spacing, the min rect grows to hold it, and the id counter advances by one.
    void allocate_rect(const ImRect& rect);
    // Moves the cursor on by that many points in the flow's direction, without spacing.
    void add_space(float points);
    // Makes the min rect at least that wide, from where the next item would start.
    void set_min_width(float width);
    // The next id in call order: the same from frame to frame while the program draws the same things.
    ImGuiID next_id();
    // What an edge panel leaves: `taken`, a strip of what is available, joins the min rect; the max
    // rect and the cursor shrink to `rest` without spacing, so panels tile; the id counter advances.
    void take_edge(const ImRect& taken, const ImRect& rest);

private:
    ImRect frame_for(ImVec2 size) const;
    void advance_past(const ImRect& frame);

    ImRect m_max_rect;
    ImRect m_min_rect;
    ImVec2 m_cursor;
    ImVec2 m_spacing;
    ImGuiID m_id;
    std::uint64_t m_counter = 0;
    Flow m_flow;
    CrossAlign m_cross;
};

// A callable without arguments, borrowed for one call (a lambda or a plain function). Costs no
// allocation; the callable must outlive the call it is handed to.
class BodyRef {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, BodyRef> && std::is_invocable_r_v<void, F&>)
    BodyRef(F&& body) noexcept { // NOLINT: implicit on purpose, card([&] { ... })
        using Plain = std::remove_reference_t<F>;
        if constexpr (std::is_function_v<Plain> || std::is_pointer_v<std::remove_cvref_t<F>>) {
            m_function = body;
        } else {
            m_object = const_cast<void*>(static_cast<const void*>(std::addressof(body)));
            m_call = [](void* object) { (*static_cast<Plain*>(object))(); };
        }
    }
    void operator()() const {
        if (m_function)
            m_function();
        else
            m_call(m_object);
    }

private:
    void (*m_function)() = nullptr;
    void* m_object = nullptr;
    void (*m_call)(void*) = nullptr;
};

// ---- the current Ui ----

// The Ui widgets draw into now. Fails with kNoFrameMessage outside the program's frame, and on any
// thread but the window's.
Ui& current_ui(std::source_location loc = std::source_location::current());
// True while a frame is drawn on this thread (widgets that answer quietly outside one ask this).
bool ui_in_frame();
// True while any row is open, also one that a container drawing now sits in (text fields are narrower
// in rows).
bool ui_row_open();
// Runs the body with `ui` as the current Ui; closes the rows and column sets the body left open; then
// the previous Ui is current again. Inside the body, row_end and columns_end reach only what the body
// opened. Containers call this; the Ui must outlive the call.
void with_ui(Ui& ui, BodyRef body);

// ---- rows and columns ----

// Opens a left-to-right row over the available space, items at its top; it becomes the current Ui.
void row_start(std::source_location loc = std::source_location::current());
// Opens a left-to-right row one line high (the interactive height, at least 26, plus 2), items centred
// vertically; in a one-line bar it is centred across the bar like the bar's other items. Closed by row_end.
void row_start_tall(std::source_location loc = std::source_location::current());
// Opens a right-to-left row one line high (the interactive height, at least 26, plus 2), items centred
// vertically: the trailing buttons of a header row. Closed by row_end.
void row_start_right(std::source_location loc = std::source_location::current());
// Closes the innermost open row (and any column set opened inside it); its parent takes the space the
// row used and is current again. Fails with "row_end() without row_start()".
void row_end(std::source_location loc = std::source_location::current());
// Opens n side-by-side columns (n held within 1..12), each max((width - 12 (n - 1)) / n, 40) wide with
// 12 between them; the first is current.
void columns_start(std::int64_t n, std::source_location loc = std::source_location::current());
// Makes the next column of the innermost set current; on the last one it stays. Fails with
// "next_column() without columns_start()", reported at the runtime's own position.
void next_column();
// Closes the innermost column set (and any row opened inside it); its parent takes the space of all
// columns and is current again. Fails with "columns_end() without columns_start()".
void columns_end(std::source_location loc = std::source_location::current());

// ---- building widgets and containers ----

// How an item takes part in ImGui's input.
enum class ItemSense : std::uint8_t {
    None,  // text and shapes: no ImGui id
    Hover, // hover only (tooltips): not reachable by keyboard navigation
    Click, // buttons and the like
};

struct UiItem {
    ImRect rect;      // in screen points
    ImGuiID id;       // taken in call order even for ItemSense::None, so later ids stay put
    bool visible;     // false when clipped away or the window skips its items: don't draw or behave
};

// Places an item of that size in the Ui and tells ImGui about it (its content size for scrolling,
// hovering, clipping). The Ui's window must be ImGui's current window.
UiItem ui_add_item(Ui& ui, ImVec2 size, ItemSense sense);

// Lets the Ui take a rect placed by hand, such as a container's outer rect once its body has run, and
// tells ImGui about it (the content size of a scrolling window).
void ui_take_rect(Ui& ui, const ImRect& rect);
// A child Ui inside `parent` with that max rect; its id comes from the parent's call order.
Ui ui_child(Ui& parent, const ImRect& max_rect, Flow flow, CrossAlign cross);
// A top-down Ui over the content region of ImGui's current window (a panel, a popup, a child window),
// from its cursor. A scrolling window gives an unbounded height.
Ui ui_window_content(ImGuiID id, bool unbounded_height);
// The id of a (prefix, name) pair, the same wherever it is drawn: "tarq-scroll" and a name, ...
ImGuiID ui_pair_id(std::string_view prefix, std::string_view name);

// The clipboard text to put on the system clipboard when this frame ends (copy_text).
void ui_copy_at_frame_end(std::string_view text);
// The number of the next pixel image drawn in this frame (0 for the first; "tarq-img-" + number).
std::uint64_t ui_next_image_number();

// ---- the frame ----

// The frame host's part: runs the program's frame with a Ui over ImGui's current window as the current
// Ui, then closes every row and column set it left open, puts copied text on the clipboard and clears
// the current Ui. Also when the frame fails, nothing of it stays behind for the next.
void ui_frame(BodyRef frame);

} // namespace tarq
