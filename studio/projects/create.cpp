// New projects and files, and the rules that turn a typed name into a file or folder name.
#include "studio/projects/projects.h"

#include "studio/projects/library.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

namespace {

constexpr std::string_view kMainTemplate =
    "# Your first Tarq program. Press Preview (Cmd+R).\n"
    "fn main():\n"
    "    var hits = 0\n"
    "    par for i in 0..10000000:\n"
    "        let x = rand(2 * i)\n"
    "        let y = rand(2 * i + 1)\n"
    "        if x * x + y * y < 1.0:\n"
    "            hits += 1\n"
    "    print(\"pi is about\", 4.0 * float(hits) / 10000000.0)\n";

// A new page after its heading line: a quote, an empty line and one open task.
constexpr std::string_view kPageTemplateBody =
    "> A new page. Tick tasks, edit it, or ask the AI to design it.\n"
    "\n"
    "- [ ] First thing\n";

// The new file's first text: a page's template for a name ending ".tqp", else a heading line.
Text new_file_text(const Text& name) {
    if (name.size() > 3 && name.ends_with(".tqp"))
        return "# " + text_remove(name, ".tqp") + "\n" + Text(kPageTemplateBody);
    return "# " + name + "\n";
}

// A failed make_dir or file_write is the user's to see, never the end of Studio.
bool made(const Text& failure) {
    if (failure.empty())
        return true;
    toast(icon("warning") + "  " + failure);
    return false;
}

} // namespace

Text safe_name(std::string_view name) {
    return text_trim(text_replace(text_replace(text_replace(name, "/", "-"), "\\", "-"), "..", "-"));
}

bool path_is_plain(std::string_view program_path) {
    if (program_path.empty())
        return false;
    for (std::size_t from = 0;;) {
        const std::size_t slash = program_path.find('/', from);
        const std::string_view part = program_path.substr(from, slash == std::string_view::npos ? slash : slash - from);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        from = slash + 1;
    }
}

std::string_view starter_program_text() { return kMainTemplate; }

bool new_path_fits(std::string_view program_path) {
    // path_resolve sends such a path to ".tarq-refused": whatever was made there would not be what
    // the user asked for. The name alone is asked too, so that "~x" is refused in any folder, as it
    // is for a project. A "." or ".." part names the folder itself or one above it.
    return path_is_plain(program_path) && path_resolves_as_is(program_path)
           && path_resolves_as_is(file_name(program_path));
}

bool new_path_allowed(std::string_view program_path) {
    if (new_path_fits(program_path))
        return true;
    toast("That name can't be used for a file or folder.");
    return false;
}

void new_project(std::string_view name) {
    const Text project = safe_name(name);
    if (project.empty() || !new_path_allowed(project))
        return;
    const Text folder = path_resolve(project);
    if (path_exists(folder))
        return;
    if (!made(try_make_dir(folder)) || !made(try_file_write(path_resolve(project + "/main.tq"), kMainTemplate)))
        return;
    state_set("open:" + project, "1");
    open_file(project + "/main.tq");
    toast("Project " + project + " created");
}

void create_file(std::string_view name) {
    Text file = safe_name(name);
    if (file.empty())
        return;
    if (!text_contains(file, "."))
        file += ".tq";
    const Text folder = target_folder();
    const Text path = folder + "/" + file;
    if (!new_path_allowed(path))
        return;
    // Something already there keeps its content; open_file refuses what is not a file.
    if (!path_exists(path_resolve(path)) && !made(try_file_write(path_resolve(path), new_file_text(file))))
        return;
    state_set("open:" + folder, "1");
    open_file(path);
}

} // namespace studio
