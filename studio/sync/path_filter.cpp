// The sync path filter. The relay asks it too, so both ends refuse the same paths.
#include "studio/sync/path_filter.h"

#include "runtime/unicode.h"
#include "runtime/utf8.h"

#include <array>
#include <string>

namespace studio {

namespace {

using namespace std::string_view_literals;

constexpr std::array s_suffixes = {".tq"sv, ".tqp"sv, ".md"sv, ".txt"sv, ".csv"sv};
constexpr std::string_view s_board_suffix = ".gridline.json";

// Instruction files that AI agents read; a teammate's copy must never steer another's agent.
constexpr std::array s_agent_names = {
    "claude.md"sv,      "claude.local.md"sv,         "agents.md"sv, "agent.md"sv,
    "agents.override.md"sv, "tarq_for_ai.md"sv,      "gemini.md"sv, "settings.json"sv,
    "conventions.md"sv, "copilot-instructions.md"sv, "warp.md"sv,   "qwen.md"sv,
    "crush.md"sv,       "opencode.json"sv,           "mcp.json"sv,  "settings.local.json"sv,
};

constexpr std::array s_devices = {"con"sv, "prn"sv, "aux"sv, "nul"sv};

bool is_reserved_device(std::string_view stem) {
    for (auto device : s_devices)
        if (stem == device)
            return true;
    // com1..com9 and lpt1..lpt9
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Characters a Windows file name cannot hold, or that would break the sync file's lines.
bool has_unstorable_character(std::string_view path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*')
            return true;
    return false;
}

bool has_allowed_suffix(const std::string& lower) {
    for (auto suffix : s_suffixes)
        if (lower.ends_with(suffix))
            return true;
    return lower.ends_with(s_board_suffix) && tarq::utf8_char_count(lower) >= s_board_suffix.size() + 1;
}

bool part_allowed(std::string_view part) {
    if (part.empty() || part.starts_with('.'))
        return false;
    // Windows drops a trailing dot or blank, so two teammates' names would meet in one file.
    if (part.ends_with('.') || part.ends_with(' '))
        return false;
    const std::string lower = tarq::text_lower(part);
    for (auto name : s_agent_names)
        if (lower == name)
            return false;
    std::string_view stem = part.substr(0, part.find('.'));
    return !is_reserved_device(tarq::text_lower(tarq::trim_white_space(stem)));
}

} // namespace

bool sync_path_allowed(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    if (path.find_first_of("\\:") != std::string_view::npos)
        return false;
    // Such a name can be neither JSON text nor a state key.
    if (!tarq::utf8_valid(path) || has_unstorable_character(path))
        return false;
    const std::string lower = tarq::text_lower(path);
    if (!has_allowed_suffix(lower))
        return false;
    if (lower == "desktop app" || lower.starts_with("desktop app/"))
        return false;
    for (std::size_t start = 0;;) {
        std::size_t slash = path.find('/', start);
        if (!part_allowed(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace studio
