// The IconTable. Our names map to Phosphor icon names; the code points come from the embedded font
// release's own name table at compile time, so a name the font lacks does not build.
#include "runtime/window/icons.h"

#include "runtime/window/phosphor_names.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace tarq {
namespace {

// Turns the runtime's short icon names into one-character texts, with nearly all the work done at
// compile time. Each alias is looked up in the font's name table for its code point, which is then
// encoded as UTF-8 and stored beside its public entry. At run time `icon` only does a binary
// search over that finished array and copies three bytes out. Both searches rely on sorted names,
// and a break in the vocabulary's order stops the build.
struct Alias {
    std::string_view name;
    std::string_view phosphor;
};

// Sorted by the bytes of the left-hand name, where a name comes before its own extensions:
// "chart", then "chart-bar" style names such as "chart-line". The right-hand names may repeat, as
// "redo" and "refresh" do to share a glyph.
constexpr Alias kVocabulary[] = {
    {"arrow-right", "arrow-right"},
    {"bank", "bank"},
    {"bell", "bell"},
    {"book", "book-open"},
    {"brain", "brain"},
    {"bug", "bug"},
    {"calendar", "calendar-blank"},
    {"card", "credit-card"},
    {"caret-down", "caret-down"},
    {"caret-right", "caret-right"},
    {"chart", "chart-bar"},
    {"chart-line", "chart-line"},
    {"chart-pie", "chart-pie"},
    {"chat", "chat-circle-dots"},
    {"check", "check"},
    {"check-circle", "check-circle"},
    {"clock", "clock"},
    {"cloud", "cloud"},
    {"code", "file-code"},
    {"copy", "copy"},
    {"cube", "cube"},
    {"dots", "dots-three"},
    {"download", "download-simple"},
    {"envelope", "envelope"},
    {"export", "export"},
    {"eye", "eye"},
    {"file", "file"},
    {"file-plus", "file-plus"},
    {"filter", "funnel"},
    {"flame", "fire"},
    {"folder", "folder"},
    {"folder-open", "folder-open"},
    {"folder-plus", "folder-plus"},
    {"gear", "gear-six"},
    {"globe", "globe"},
    {"google", "google-logo"},
    {"home", "house"},
    {"image", "image"},
    {"info", "info"},
    {"key", "key"},
    {"layout", "layout"},
    {"lightning", "lightning"},
    {"link", "link"},
    {"list", "list"},
    {"lock", "lock"},
    {"minus", "minus"},
    {"money", "currency-dollar"},
    {"moon", "moon"},
    {"note", "note"},
    {"pencil", "pencil-simple"},
    {"play", "play"},
    {"plug", "plugs-connected"},
    {"plus", "plus"},
    {"receipt", "receipt"},
    {"redo", "arrow-clockwise"},
    {"refresh", "arrow-clockwise"},
    {"robot", "robot"},
    {"rocket", "rocket-launch"},
    {"save", "floppy-disk"},
    {"search", "magnifying-glass"},
    {"send", "paper-plane-right"},
    {"share", "share-network"},
    {"sign-out", "sign-out"},
    {"sort", "arrows-down-up"},
    {"sparkle", "sparkle"},
    {"star", "star"},
    {"stop", "stop"},
    {"sun", "sun"},
    {"table", "table"},
    {"terminal", "terminal-window"},
    {"text", "file-text"},
    {"trash", "trash"},
    {"undo", "arrow-counter-clockwise"},
    {"upload", "upload-simple"},
    {"user", "user"},
    {"user-plus", "user-plus"},
    {"users", "users"},
    {"warning", "warning"},
    {"x", "x"},
};

// Needs kNames sorted by name for the binary search. As this runs only at compile time, reaching a
// throw is a build error and never a run-time exception.
consteval char32_t phosphor_code(std::string_view name) {
    const auto* end = std::end(phosphor::kNames);
    const auto* it = std::lower_bound(std::begin(phosphor::kNames), end, name,
                                      [](const phosphor::Name& entry, std::string_view n) { return entry.name < n; });
    // The search gives the first name not less than the one wanted, which can be a different name
    // or the end, so equality is tested separately.
    if (it == end || it->name != name)
        throw "no Phosphor icon of that name in the embedded font";
    // Icons live in the private-use area of the first plane: three UTF-8 bytes each.
    if (it->code < 0xE000 || it->code > 0xF8FF)
        throw "Phosphor icon outside the private-use area";
    return it->code;
}

struct Icon {
    IconEntry entry;
    std::array<char, 3> utf8;
};

consteval Icon make_icon(const Alias& alias) {
    char32_t code = phosphor_code(alias.phosphor);
    // Splits the code point into 4, 6 and 6 bits under the UTF-8 lead and continuation marks:
    // 0xE3E8 becomes EE 8F A8. This form holds only for the three-byte range that phosphor_code
    // has checked.
    return {{alias.name, alias.phosphor, code},
            {char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F))}};
}

consteval auto make_icons() {
    std::array<Icon, std::size(kVocabulary)> icons{};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        // Strictly less, so a repeated name fails as well as a misplaced one.
        if (i > 0 && !(kVocabulary[i - 1].name < kVocabulary[i].name))
            throw "the vocabulary must stay sorted and free of duplicates";
        icons[i] = make_icon(kVocabulary[i]);
    }
    return icons;
}

constexpr auto s_icons = make_icons();
constexpr Icon s_unknown = make_icon({"", "question"});
// Ties the constant in the header to the embedded font: if a new font moves the question mark, the
// build stops here.
static_assert(s_unknown.entry.code == kUnknownIcon);

// The public span needs entries lying side by side, while s_icons has the UTF-8 bytes between
// them, hence this second array.
consteval auto make_entries() {
    std::array<IconEntry, s_icons.size()> entries{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = s_icons[i].entry;
    return entries;
}
constexpr auto s_entries = make_entries();

} // namespace

std::span<const IconEntry> icon_table() { return s_entries; }

Text icon(std::string_view name) {
    auto it = std::lower_bound(s_icons.begin(), s_icons.end(), name,
                               [](const Icon& icon, std::string_view n) { return icon.entry.name < n; });
    // A search past the last name gives end(), which must be ruled out before the entry is read.
    const Icon& found = (it != s_icons.end() && it->entry.name == name) ? *it : s_unknown;
    // Three bytes fit the string's inline buffer: nothing is allocated.
    return Text(found.utf8.data(), found.utf8.size());
}

} // namespace tarq
