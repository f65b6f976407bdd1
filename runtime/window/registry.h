#pragma once
// The label registries of the UI script harness. While a script drives the window, every clickable
// widget records its visible text and rectangle, every text input its hint or key, every panel its
// name; a script's "tap" looks a label up in what the last complete frame recorded.
// With no script each register call is one flag test. Window thread only: the lists are per thread.
//
// What widget code calls, once per widget per frame, after the widget knows where it is:
//   label_register(text, rect, clip)    buttons, selectable labels, menu buttons and entries, icon
//                                       buttons, clickable text parts, clickable rows and tabs
//   field_focus_check(text, rect, clip) text inputs, with their hint or their state key as the text
//   area_register(name, side, rect)     panels: "center", "top", "status", "explorer", ...
// `rect` is the widget's rectangle and `clip` the visible part of the screen it is clipped to (for
// ImGui: the item rect and the window's clip rect), both in window points.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarq {

// Window points: min x, min y, max x, max y. Empty unless max x > min x and max y > min y.
struct Rect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;

    bool operator==(const Rect&) const = default;
    bool empty() const { return !(max_x > min_x && max_y > min_y); }
    float centre_x() const { return (min_x + max_x) / 2; }
    float centre_y() const { return (min_y + max_y) / 2; }
    // Edges included.
    bool contains(float x, float y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
    bool contains_centre_of(const Rect& other) const { return contains(other.centre_x(), other.centre_y()); }
};

struct LabelEntry {
    std::string text;
    Rect rect;
};

struct AreaEntry {
    std::string name;
    std::string side; // "top", "status", "left", "right", "footer", "bottom", "center"; kept, never read
    Rect rect;
};

// Every register call is skipped unless window_scripted() (runtime/window/automation.h).

// Records a clickable widget: its text trimmed of white space (also when that leaves it empty). Then
// checks its visibility. Does nothing when no script runs or the rect is empty.
void label_register(std::string_view text, const Rect& rect, const Rect& clip);
// Records a text input by its hint or key, trimmed; an empty text is not recorded. Then checks its
// visibility. Does nothing when no script runs or the rect is empty.
void field_register(std::string_view text, const Rect& rect, const Rect& clip);
// The form text inputs call; the same as field_register.
void field_focus_check(std::string_view text, const Rect& rect, const Rect& clip);
// Records a panel by name (trimmed). Does nothing when no script runs or the rect is empty.
void area_register(std::string_view name, std::string_view side, const Rect& rect);

// Scrolls the widget into view when a tap asked for exactly this rect, and notes the widget as hidden
// when the centre of its rect lies outside its clip rect. Called by the register functions.
void label_visibility_check(const Rect& rect, const Rect& clip);

// True when the last complete frame noted a widget with exactly this rect as hidden.
bool label_was_hidden(const Rect& rect);

// The rect of the nth (from 1; 0 counts as 1) widget of the last complete frame matching the label:
// among labels, then fields; within the named area when there is one, else, when no area has that
// name, the label "label in area" anywhere.
std::optional<Rect> label_find(std::string_view label, std::uint64_t nth, std::string_view area);

// Matching in one list: candidates whose centre lies in the area (when given), then the first tier
// that has any candidate: the exact text; the same text ignoring case and, at both ends, white space
// and icon glyphs; or a longer text starting with the label where no letter or digit follows.
// The nth match of that tier, or nothing (later tiers are not tried).
std::optional<Rect> label_find_in(const std::vector<LabelEntry>& list, std::string_view label, std::uint64_t nth,
                                  std::optional<Rect> area);

// The prefix tier on normalised texts: `text` is longer than `label`, starts with it, and the
// character after that start is not a letter or digit ("save all" and "save-as" for "save", not "saved").
bool ui_script_match_prefix(std::string_view text, std::string_view label);
// A text as the loose tier compares it: white space and private-use characters (icon glyphs) removed
// at both ends, then lower-cased.
std::string label_normalise(std::string_view text);

// The lists the last complete frame registered.
const std::vector<LabelEntry>& labels_previous();
const std::vector<LabelEntry>& fields_previous();
const std::vector<AreaEntry>& areas_previous();

// Asks that the widget with exactly this rect be scrolled into view while it is next registered.
void label_scroll_request(const Rect& rect);

// How the window scrolls a widget into view: every enclosing scroll area, both axes, centred, at
// once. Installed by the window layer; called from label_visibility_check inside the widget's frame.
using LabelScrollHandler = void (*)(const Rect& rect);
void label_scroll_handler_set(LabelScrollHandler handler);

// After a frame: what this frame registered becomes the previous frame's lists, the current lists
// start empty, and the scroll request is cleared.
void label_registry_roll();

} // namespace tarq
