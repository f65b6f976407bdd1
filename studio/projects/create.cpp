// New projects and the one rule that turns a typed name into a file or folder name.
#include "studio/projects/projects.h"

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

} // namespace

Text safe_name(std::string_view name) {
    return text_trim(text_replace(text_replace(text_replace(name, "/", "-"), "\\", "-"), "..", "-"));
}

void new_project(std::string_view name) {
    Text project = safe_name(name);
    if (project.empty())
        return;
    // A safe name may still hold ":" or begin with "~", which path_resolve sends elsewhere.
    if (path_resolve(project) != workspace_root() + "/" + project) {
        toast(icon("warning") + "  A project can't be called " + project);
        return;
    }
    if (path_exists(path_resolve(project)))
        return;
    make_dir(path_resolve(project));
    file_write(path_resolve(project + "/main.tq"), kMainTemplate);
    state_set("open:" + project, "1");
    open_file(project + "/main.tq");
    toast("Project " + project + " created");
}

} // namespace studio
