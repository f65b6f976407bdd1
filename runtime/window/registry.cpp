// The label registries: per-frame lists of what widgets drew, and the lookups a scripted tap makes.
// Sections: state · registering · lookups
#include "runtime/window/registry.h"

#include "runtime/unicode.h"
#include "runtime/window/automation.h"
#include "runtime/utf8.h"

namespace tarq {
namespace {

// ---- state ----

// Two copies of each list: the frame being drawn fills `current`, lookups read `previous`.
// Kept per thread: only the window thread registers and looks up.
struct Registry {
    // Entries stay in the order widgets registered them, and duplicates are kept; the nth of a
    // lookup counts in that order.
    std::vector<LabelEntry> labels, labels_previous;
    std::vector<LabelEntry> fields, fields_previous;
    std::vector<AreaEntry> areas, areas_previous;
    // Labels and fields share this list. It holds only rectangles, so two widgets with equal
    // rectangles cannot be told apart here.
    std::vector<Rect> hidden, hidden_previous;
    // One slot: a newer request replaces an older one that has not been met yet.
    std::optional<Rect> scroll_request;
};

thread_local Registry s_registry;

// Unlike the registry this is one pointer for the whole process. While it is null, a matching
// request is used up without any scrolling.
LabelScrollHandler s_scroll_handler = nullptr; // set by the window layer before the first frame

// Moves this frame's entries into `previous` and leaves `current` empty, keeping both buffers.
template <class T> void roll(std::vector<T>& current, std::vector<T>& previous) {
    // The swap has to come first: clearing before it would throw away the frame just drawn and
    // leave `previous` empty.
    previous.swap(current);
    current.clear();
}

bool is_private_use(char32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

} // namespace

// ---- registering ----

void label_register(std::string_view text, const Rect& rect, const Rect& clip) {
    if (!window_scripted() || rect.empty())
        return;
    // The entry owns a copy of the text, so the caller's view need not outlive the call.
    s_registry.labels.push_back({std::string(trim_white_space(text)), rect});
    label_visibility_check(rect, clip);
}

void field_register(std::string_view text, const Rect& rect, const Rect& clip) {
    if (!window_scripted() || rect.empty())
        return;
    // Trimmed before the test, so a text of white space alone counts as empty.
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty())
        return;
    s_registry.fields.push_back({std::string(trimmed), rect});
    label_visibility_check(rect, clip);
}

void field_focus_check(std::string_view text, const Rect& rect, const Rect& clip) { field_register(text, rect, clip); }

void area_register(std::string_view name, std::string_view side, const Rect& rect) {
    if (!window_scripted() || rect.empty())
        return;
    s_registry.areas.push_back({std::string(trim_white_space(name)), std::string(side), rect});
}

void label_visibility_check(const Rect& rect, const Rect& clip) {
    if (!window_scripted())
        return;
    // The comparison is exact, so a widget that has moved since the rectangle was looked up does
    // not match; the request then waits until the roll drops it.
    if (s_registry.scroll_request && *s_registry.scroll_request == rect) {
        if (s_scroll_handler)
            s_scroll_handler(rect);
        // Cleared at the first match, so a second widget with the same rectangle does not scroll
        // again.
        s_registry.scroll_request.reset();
    }
    // Only the centre counts: with y from 100 to 120 and a clip ending at 105, the centre 110 is
    // outside and the widget is noted although its top shows. The rectangle is the one from before
    // any scrolling, so a widget just scrolled to can still be noted in this frame.
    if (!clip.contains_centre_of(rect))
        s_registry.hidden.push_back(rect);
}

void label_scroll_request(const Rect& rect) { s_registry.scroll_request = rect; }

void label_scroll_handler_set(LabelScrollHandler handler) { s_scroll_handler = handler; }

void label_registry_roll() {
    // All four lists roll together, so that a lookup sees labels, areas and hidden marks of the
    // same frame.
    roll(s_registry.labels, s_registry.labels_previous);
    roll(s_registry.fields, s_registry.fields_previous);
    roll(s_registry.areas, s_registry.areas_previous);
    roll(s_registry.hidden, s_registry.hidden_previous);
    s_registry.scroll_request.reset();
}

// The reference is to the live list, whose entries the next roll replaces; copy what has to last
// longer.
const std::vector<LabelEntry>& labels_previous() { return s_registry.labels_previous; }
const std::vector<LabelEntry>& fields_previous() { return s_registry.fields_previous; }
const std::vector<AreaEntry>& areas_previous() { return s_registry.areas_previous; }

// ---- lookups ----

bool label_was_hidden(const Rect& rect) {
    for (const auto& hidden : s_registry.hidden_previous)
        if (hidden == rect)
            return true;
    return false;
}

std::string label_normalise(std::string_view text) {
    auto strip = [](char32_t cp) { return is_white_space(cp) || is_private_use(cp); };
    std::size_t begin = 0, at = 0;
    while (at < text.size()) {
        std::size_t here = at;
        if (!strip(utf8_next(text, at))) {
            begin = here;
            break;
        }
        // When every character is stripped, this reaches the end of the text and the result is
        // empty.
        begin = at;
    }
    std::size_t end = begin;
    at = begin;
    // The end moves only past kept characters, so blanks and icons between words stay: " Save  All
    // " becomes "save  all".
    while (at < text.size())
        if (!strip(utf8_next(text, at)))
            end = at;
    return text_lower(text.substr(begin, end - begin));
}

bool ui_script_match_prefix(std::string_view text, std::string_view label) {
    // A text equal to the label is refused here, which also guarantees a character to decode after
    // the prefix.
    if (text.size() <= label.size() || text.substr(0, label.size()) != label)
        return false;
    std::size_t at = label.size();
    return !is_alphanumeric(utf8_next(text, at));
}

std::optional<Rect> label_find_in(const std::vector<LabelEntry>& list, std::string_view label, std::uint64_t nth,
                                  std::optional<Rect> area) {
    const std::uint64_t wanted = nth == 0 ? 1 : nth;
    // Pointers into `list`, in its order; `loose_texts` below runs parallel to them by index.
    std::vector<const LabelEntry*> candidates;
    for (const auto& entry : list)
        if (!area || area->contains_centre_of(entry.rect))
            candidates.push_back(&entry);

    const std::string loose_label = label_normalise(label);
    std::vector<std::string> loose_texts;
    loose_texts.reserve(candidates.size());
    for (const auto* entry : candidates)
        loose_texts.push_back(label_normalise(entry->text));

    enum class Tier { Exact, Loose, Prefix };
    for (Tier tier : {Tier::Exact, Tier::Loose, Tier::Prefix}) {
        // Each tier counts from zero. With texts "Save" and "save", label "Save" and nth 2, the
        // exact tier finds one match and the result is nothing.
        std::uint64_t matches = 0;
        std::optional<Rect> found;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            bool match = tier == Tier::Exact   ? candidates[i]->text == label
                         : tier == Tier::Loose ? loose_texts[i] == loose_label
                                               : ui_script_match_prefix(loose_texts[i], loose_label);
            // The count goes on past the wanted match; it equals `wanted` only once, so `found` is
            // not overwritten.
            if (match && ++matches == wanted)
                found = candidates[i]->rect;
        }
        // The first tier with any match decides, even when it has fewer than nth.
        if (matches > 0)
            return found;
    }
    return std::nullopt;
}

std::optional<Rect> label_find(std::string_view label, std::uint64_t nth, std::string_view area) {
    const Registry& r = s_registry;
    // The fields are searched with the full nth, not with what the labels left over: for nth 2,
    // one matching label and two matching fields give the second field.
    auto in_labels_then_fields = [&](std::string_view text, std::optional<Rect> limit) {
        if (auto found = label_find_in(r.labels_previous, text, nth, limit))
            return found;
        return label_find_in(r.fields_previous, text, nth, limit);
    };
    if (area.empty())
        return in_labels_then_fields(label, std::nullopt);

    const AreaEntry* named = nullptr;
    for (const auto& entry : r.areas_previous)
        if (entry.name == area) {
            named = &entry;
            break;
        }
    // An exact name wins over one differing in case. Only A to Z are folded, so the bytes of other
    // UTF-8 characters stay as they are.
    if (!named) {
        auto ascii_lower = [](std::string_view s) {
            std::string out(s);
            for (char& c : out)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            return out;
        };
        const std::string wanted = ascii_lower(area);
        for (const auto& entry : r.areas_previous)
            if (ascii_lower(entry.name) == wanted)
                named = &entry; // the last such entry
    }
    // Once an area is found its answer is final: a label missing from it gives nothing, without
    // trying the joined label.
    if (named)
        return in_labels_then_fields(label, named->rect);
    // No such area: the words after " in " may be part of the widget's own label.
    return in_labels_then_fields(std::string(label) + " in " + std::string(area), std::nullopt);
}

} // namespace tarq
