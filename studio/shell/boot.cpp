// Boot: from an undecided start to a screen. Signed out: sign-in. Signed in: the terms question,
// then the workspace (older projects folder, root, welcome project), theme, first file, version check.
// Sections: reporting · moving folders · workspace · boot
#include "studio/shell/shell.h"

#include "studio/account/account.h"
#include "studio/projects/projects.h"
#include "studio/sync/sync.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/unicode.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"
#include "runtime/window/theme.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace studio {

using namespace tarq;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHowToPage =
    "# Welcome to Tarq Studio\n"
    "\n"
    "Tarq is a fast, safe, Python-style language. You write programs in .tq files and run them right here.\n"
    "\n"
    "## Your first run\n"
    "1. In the library on the left, open **hello \xE2\x96\xB8 main.tq**.\n"
    "2. Press **Run** (Cmd+R) to build and run it. The starter program estimates pi.\n"
    "3. Press **Check** (Cmd+Shift+K) any time to find mistakes before you run.\n"
    "\n"
    "## Writing code\n"
    "- `fn name():` makes a function; blocks use indentation, like Python.\n"
    "- `let` is a fixed value, `var` can change.\n"
    "- `par for` runs a loop across every CPU core.\n"
    "- Type a program and press Run \xE2\x80\x94 Tarq compiles it to a fast native app.\n"
    "\n"
    "## The assistant\n"
    "Open the assistant panel (top right) and ask it to write or fix Tarq for you. It explains each change in "
    "plain words.\n"
    "\n"
    "## When you're ready\n"
    "**Publish** turns your program into a real app you can keep and share. Have fun \xE2\x80\x94 make "
    "something.\n";

// ---- reporting ----

// Boot never ends Studio: a step that fails is shown and the rest goes on.
void report(std::string_view message) {
    toast(icon("warning") + "  " + Text(message));
    state_append("output", {message, "\n"});
}

// Empty when the runtime call went through, else its failure's message.
template <class Step>
Text failure_of(Step&& step) {
    try {
        step();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return {};
}

// Runs the step and reports its failure; true when it went through.
template <class Step>
bool attempt(Step&& step) {
    Text failure = failure_of(step);
    if (!failure.empty())
        report(failure);
    return failure.empty();
}

// A folder, links followed.
bool is_directory(const Text& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// ---- moving folders ----

// True when `from` (the entry itself) and the folder that will hold `to` lie on different file
// systems, where a rename can't move it. Unknown counts as the same: the rename then reports.
bool across_file_systems(const Text& from, const Text& to) {
    struct stat source {}, target {};
    Text holder = fs::path(to).parent_path().string();
    return lstat(from.c_str(), &source) == 0 && stat(holder.c_str(), &target) == 0 && source.st_dev != target.st_dev;
}

// Removes a copied folder (the source after a whole copy, or what a failed copy left). delete_path
// refuses the workspace root and what lies directly in the home folder, so the folder is emptied
// entry by entry and then removed by rmdir.
Text remove_copied_folder(const Text& from) {
    if (is_link(from)) {
        file_delete(from); // copied as a link: its target was never touched
        return {};
    }
    for (const Text& name : list_dir(from))
        if (Text failure = failure_of([&] { delete_path(from + "/" + name); }); !failure.empty())
            return failure;
    if (rmdir(from.c_str()) != 0)
        return "rmdir " + from + ": " + std::strerror(errno);
    return {};
}

// Moves a folder: a rename on one file system; across file systems a copy (links as links) whose
// source is removed only once the whole copy is there. Empty when it went through, else why not.
Text move_folder(const Text& from, const Text& to) {
    if (!across_file_systems(from, to))
        return failure_of([&] { move_path(from, to); });
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        // The target was not there before: what the copy left of it goes, the source stays whole.
        (void)remove_copied_folder(to);
        return "move_path " + from + " -> " + to + ": " + error.message();
    }
    return remove_copied_folder(from);
}

// ---- workspace ----

// True when the program path names an entry directly in the root, as path_resolve leaves
// ordinary names (a name holding ":" or "\" would be sent to ".tarq-refused").
bool resolves_in_root(const Text& name) { return path_resolve(name) == workspace_root() + "/" + name; }

// The projects of the older "Tarq Projects" folder in the home folder come into the workspace: the
// whole folder when there is no root yet, else each folder the root lacks. The old folder stays.
void bring_older_projects() {
    Text old = home_dir() + "/Tarq Projects", root = workspace_root();
    if (!is_directory(old))
        return;
    if (!path_exists(root)) {
        if (attempt([&] { make_dir(home_dir() + "/Desktop"); }))
            if (Text failure = move_folder(old, root); !failure.empty())
                report(failure);
        return;
    }
    for (const Text& name : list_dir(old)) {
        if (!is_directory(old + "/" + name) || name.starts_with(".") || !resolves_in_root(name)
            || path_exists(path_resolve(name)))
            continue;
        if (Text failure = move_folder(old + "/" + name, path_resolve(name)); !failure.empty())
            report(failure);
    }
}

bool root_has_project() {
    for (const Text& name : list_dir(workspace_root()))
        if (!name.starts_with(".") && is_directory(path_resolve(name)))
            return true;
    return false;
}

// "hello" with its "main.tq" and the page "How-to.tqp", when the root holds no project.
void make_welcome_project() {
    if (root_has_project())
        return;
    if (!attempt([] { new_project("hello"); }))
        return;
    // A file called "hello" leaves no project to put the page in.
    if (is_directory(path_resolve("hello")))
        attempt([] { file_write(path_resolve("hello/How-to.tqp"), kHowToPage); });
}

void apply_saved_theme() {
    Text theme = setting_get("theme");
    if (theme.empty())
        return;
    state_set("theme.name", theme);
    theme_set(text_lower(theme) == "light" ? "light" : "dark");
}

void open_first_main_file() {
    for (const Text& name : list_dir(workspace_root())) {
        if (!state_get("file").empty())
            return;
        if (!path_exists(path_resolve(name + "/main.tq")))
            continue;
        state_set("open:" + name, "1");
        open_file(name + "/main.tq");
    }
}

// ---- boot ----

// Asks the Core whether the terms are accepted; false when the terms screen must show them first.
bool terms_settled() {
    if (state_get("terms.ok") == "1")
        return true;
    Text answer = core_post("/v1/terms", "{}");
    // No answer or a broken one: on to the main screen, and the next boot asks again.
    if (LastHttpStatus != 200 || !json_valid(answer))
        return true;
    bool accepted = json_kind(answer, "accepted") == "string" && json_text(answer, "accepted") == "yes";
    // After a refused Accept of older terms, the new version comes with the sentence that says so.
    const bool updated = state_get("terms.updated") == "1";
    state_set("terms.updated", "");
    if (!accepted && json_kind(answer, "terms") == "object") {
        state_set("terms.doc", terms_doc_taken(answer));
        if (!updated)
            state_set("terms.msg", "");
        state_set("screen", "terms");
        return false;
    }
    // Accepted, or an answer that asks nothing of the user.
    state_set("terms.ok", "1");
    return true;
}

} // namespace

void studio_boot() {
    // First of all: a boot that stops halfway is not repeated by the next frame.
    state_set("boot", "done");
    if (!is_signed_in()) {
        state_set("screen", "signin");
        return;
    }
    if (!terms_settled())
        return;
    state_set("screen", "main");

    bring_older_projects();
    bool root_ready = path_exists(workspace_root()) || attempt([] { make_dir(workspace_root()); });
    if (root_ready)
        make_welcome_project();
    if (state_get("acct.reset") == "1") {
        state_set("acct.reset", "");
        for (const Text& name : list_dir(workspace_root()))
            sync_forget_project(name);
    }
    apply_saved_theme();
    if (state_get("file").empty())
        open_first_main_file();
    state_set("adv.next", shortest_decimal(studio_now() + 4));
    core_request("ver", "/v1/version", "{}");
}

} // namespace studio
