// Lessons for the Core's advancer: the errors an AI fixed (from the background check's turn from
// problems to none) and the notes AI agents leave in the workspace's ".tarq-learned" folder.
// Sections: lesson files · fix lessons · the step
#include "studio/ai/ai.h"

#include "studio/account/account.h"
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

constexpr std::uint64_t kLargestFile = 200'000;
constexpr std::int64_t kFileTextBytes = 40'000;
constexpr std::int64_t kCodeBytes = 150'000;
constexpr std::int64_t kErrorsBytes = 20'000;
constexpr double kLook_s = 5;
constexpr double kRetry_s = 120;
constexpr double kFixPause_s = 600;

// Program paths of the folders, for path_free_of_links.
constexpr std::string_view kFolder = ".tarq-learned";
constexpr std::string_view kSentFolder = ".tarq-learned/sent";

Text cut(std::string_view text, std::int64_t bytes) { return text_substring(text, 0, bytes); }

// ---- lesson files ----

struct LessonFile {
    Text name;
    Text text;
};

// A name an agent may leave: a visible Markdown file.
bool is_lesson_name(std::string_view name) { return name.ends_with(".md") && !name.starts_with("."); }

// The first lesson file of the folder by name, or nothing. A blank one is deleted on the way; one
// that cannot be read as UTF-8 is left where it is and passed over, so it holds up no other file.
std::optional<LessonFile> first_lesson_file(const Text& folder) {
    for (const Text& name : list_dir(folder)) {
        const Text path = folder + "/" + name;
        if (!is_lesson_name(name) || !is_plain_file(path))
            continue;
        const std::optional<std::uint64_t> size = entry_size(path);
        if (!size || *size > kLargestFile)
            continue;
        // Never through a link; "" from a file that had bytes means unreadable or not UTF-8.
        Text text = file_read_text(path);
        if (text.empty() && *size > 0)
            continue;
        if (text_trim(text).empty()) {
            file_delete(path);
            return std::nullopt;
        }
        return LessonFile{name, std::move(text)};
    }
    return std::nullopt;
}

void send_lesson_file() {
    const Text folder = lessons_folder_path();
    if (!is_folder(folder) || !path_free_of_links(kFolder))
        return;
    std::optional<LessonFile> file = first_lesson_file(folder);
    if (!file)
        return;
    const Text kind = text_contains(file->text, "```proposal") ? "proposal" : "lesson";
    const Text item = advance_item_json(kind, "Terminal AI: " + lesson_title(file->text),
                                        cut(file->text, kFileTextBytes), "", "");
    core_request("learned", "/v1/advance", item);
    state_set("lr.file", file->name);
    state_set("lr.phase", "sending");
}

// The answer for the file in flight: delivered files move into "sent"; anything else, a move that
// fails included, waits two minutes so that one file is not sent again every few seconds.
void take_lesson_answer(double now) {
    const Text name = state_get("lr.file");
    state_set("lr.phase", "");
    bool moved = false;
    if (job_status("learned") == 200 && path_free_of_links(kFolder) && path_free_of_links(kSentFolder)) {
        const Text folder = lessons_folder_path();
        Text failure = try_make_dir(folder + "/sent");
        if (failure.empty())
            failure = try_move_path(folder + "/" + name, folder + "/sent/" + name);
        moved = failure.empty();
    }
    if (moved)
        state_set("lr.count", int_to_text(text_to_int_or(state_get("lr.count"), 0) + 1));
    else
        state_set("lr.next", float_to_text(now + kRetry_s, 1));
}

// ---- fix lessons ----

void send_fix_lesson(const Text& project, double now) {
    // Taken whatever happens below: the errors belong to this one turn to passing.
    const Text errors = state_get("ac.lasterr:" + project);
    state_set("ac.lasterr:" + project, "");
    if (project_is_shared(project) || time_or_zero(state_get("lr.fix_next:" + project)) > now)
        return;
    state_set("lr.fix_next:" + project, float_to_text(now + kFixPause_s, 1));
    const Text code = "{" + collect_files(project, "", "") + "}";
    const Text item = advance_item_json(
        "lesson", "Compiler errors the Terminal AI hit and then fixed (" + project + ")",
        "An AI working in Tarq Studio hit these compiler errors and fixed them. Use them to make the guide or the "
        "error messages clearer.",
        cut(code, kCodeBytes), cut(errors, kErrorsBytes));
    core_request("fixlesson-" + hex_lower(random_bytes(4)), "/v1/advance", item);
}

} // namespace

Text lessons_folder_path() { return workspace_root() + "/" + Text(kFolder); }

Text lesson_title(std::string_view text) {
    for (const Text& line : text_lines(text)) {
        const Text words = text_trim(text_remove(line, "#"));
        if (!words.empty())
            return text_substring(words, 0, 120);
    }
    return "Something the Terminal AI learned";
}

// ---- the step ----

void lessons_step() {
    const double now = studio_now();
    if (const Text project = state_get("lr.fixed"); !project.empty()) {
        state_set("lr.fixed", "");
        send_fix_lesson(project, now);
    }

    if (state_get("lr.phase") == "sending") {
        if (job_done("learned"))
            take_lesson_answer(now);
        return;
    }
    if (time_or_zero(state_get("lr.next")) > now)
        return;
    state_set("lr.next", float_to_text(now + kLook_s, 1));
    send_lesson_file();
}

} // namespace studio
