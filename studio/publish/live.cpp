// The project's live record ".tarq/live.json": reading, writing, repairing a broken one, the live
// version number that panels ask for every frame, and the date under which a version is listed.
// Sections: reading · writing and repair · dates
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/utf8.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace studio {

using namespace tarq;

namespace {
constexpr std::string_view kDefaultRecord = "{\"version\":0,\"history\":[]}";
// A record read this long ago is still good: panels ask several times per frame.
constexpr double kReuseSeconds = 3.0;

// The record's shape as its writers leave it; anything else is a file to keep aside, not overwrite.
bool record_shaped(std::string_view bytes) {
    return utf8_valid(bytes) && json_valid(bytes) && json_kind(bytes, "version") == "int" &&
           json_kind(bytes, "history") == "array";
}

// The version number a folder name "v<N>" stands for (N from 1, no leading zero), else nothing.
std::optional<std::int64_t> version_of_folder_name(std::string_view name) {
    if (name.size() < 2 || name[0] != 'v' || name[1] == '0' || name.size() > 19)
        return std::nullopt;
    for (char c : name.substr(1))
        if (c < '0' || c > '9')
            return std::nullopt;
    return text_to_int_or(name.substr(1), 0);
}

// Days since 1970-01-01 as a proleptic Gregorian date (eras of 400 years from 0000-03-01).
struct CivilDate {
    std::int64_t year;
    int month; // 1..12
    int day;   // 1..31
};
CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
} // namespace

// ---- reading ----

Text live_record_read(std::string_view project) {
    const Text meta = meta_dir_path(project);
    // A project or ".tarq" folder that is a link could point the read anywhere.
    const Text text = path_free_of_links(meta) ? file_read_text(path_resolve(meta + "/live.json")) : Text();
    return json_valid(text) ? text : Text(kDefaultRecord);
}

std::int64_t live_version_get(std::string_view project) {
    const Text key = "lv:" + Text(project);
    const Text stamp = state_get(key + ":t");
    const double now = studio_now();
    const std::optional<double> then = text_to_float_or_none(stamp);
    if (!then || now - *then > kReuseSeconds) {
        // The file is outside input: a "version" that is no whole number reads as never published.
        state_set(key, int_to_text(json_int_or(live_record_read(project), "version", 0)));
        state_set(key + ":t", float_to_text(now, 1));
    }
    return text_to_int_or(state_get(key), 0);
}

// ---- writing and repair ----

Text live_record_write(std::string_view project, std::int64_t version, std::string_view items) {
    const Text key = "lv:" + Text(project);
    state_set(key + ":t", "");
    state_set("chg:" + Text(project) + ":t", "");
    const Text meta = meta_dir_path(project);
    const Text path = path_resolve(meta + "/live.json");
    if (!path_free_of_links(meta))
        return "can't write file " + path + ": the project or its .tarq folder is a link";
    return try_file_write(path, "{\"version\":" + int_to_text(version) + ",\"history\":[" + Text(items) + "]}");
}

Text history_entry_json(std::string_view live, std::int64_t index) {
    const Text prefix = "history[" + int_to_text(index) + "].";
    return "{" + json_pair("v", json_text_or(live, prefix + "v", "")) + "," +
           json_pair("note", json_text_or(live, prefix + "note", "")) + "," +
           json_pair("when", json_text_or(live, prefix + "when", "")) + "}";
}

Text live_record_repair(std::string_view project) {
    const Text meta = meta_dir_path(project);
    // Behind a link the record is neither read nor written, so there is nothing to keep safe here.
    if (!path_free_of_links(meta))
        return Text();
    const Text path = path_resolve(meta + "/live.json");
    const FileBytes read = file_read_bytes(path);
    if (read.outcome == FileRead::Missing || (read.outcome == FileRead::Ok && record_shaped(read.bytes)))
        return Text();
    // Unreadable counts too: a publish would otherwise replace what it could not look at.
    Text aside = path + ".broken-" + int_to_text(static_cast<std::int64_t>(std::floor(studio_now())));
    for (int n = 2; file_status(aside, false).kind != EntryKind::Missing; ++n)
        aside = path + ".broken-" + int_to_text(static_cast<std::int64_t>(std::floor(studio_now()))) + "-" + int_to_text(n);
    if (Text error = try_move_path(path, aside); !error.empty())
        return error;

    struct Kept {
        std::int64_t v;
        std::int64_t when;
    };
    std::vector<Kept> kept;
    const Text versions = path_resolve(meta + "/versions");
    if (path_free_of_links(meta + "/versions"))
        for (const Text& name : list_dir(versions)) {
            const auto v = version_of_folder_name(name);
            const FileStatus status = file_status(versions + "/" + name, false);
            if (v && status.kind == EntryKind::Folder)
                kept.push_back({*v, status.mtime_seconds});
        }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.v < b.v; });
    Text items;
    for (const Kept& entry : kept) {
        if (!items.empty())
            items += ",";
        items += "{" + json_pair("v", int_to_text(entry.v)) + "," + json_pair("note", "") + "," +
                 json_pair("when", int_to_text(entry.when)) + "}";
    }
    return live_record_write(project, kept.empty() ? 0 : kept.back().v, items);
}

// ---- dates ----

Text date_time_text(std::string_view when) {
    if (when.empty())
        return Text();
    const double t = time_or_zero(when);
    // Beyond this the year has left 0..9999 at any offset, and the sums below stay in range.
    if (!std::isfinite(t) || std::fabs(t) > 4e11)
        return "—";
    // The offset in force now applies to every time shown, as the system's own bias would.
    ::tzset();
    const std::time_t now = static_cast<std::time_t>(studio_now());
    std::tm local_now{};
    const std::int64_t offset = ::localtime_r(&now, &local_now) ? local_now.tm_gmtoff : 0;
    const std::int64_t local = static_cast<std::int64_t>(std::floor(t)) + offset;
    const std::int64_t days = floor_div(local, 86400);
    const std::int64_t second_of_day = local - days * 86400;
    const CivilDate date = civil_from_days(days);
    if (date.year < 0 || date.year > 9999)
        return "—";
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int hour = static_cast<int>(second_of_day / 3600);
    const int minute = static_cast<int>(second_of_day % 3600 / 60);
    Text year = int_to_text(date.year);
    year.insert(0, 4 - std::min<std::size_t>(4, year.size()), '0');
    Text minutes = int_to_text(minute);
    if (minutes.size() < 2)
        minutes.insert(0, "0");
    return Text(kMonths[date.month - 1]) + " " + int_to_text(date.day) + ", " + year + " · " +
           int_to_text(hour % 12 == 0 ? 12 : hour % 12) + ":" + minutes + (hour < 12 ? " AM" : " PM");
}

} // namespace studio
