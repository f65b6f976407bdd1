// "Use in editor": an answer's code or page into the file it was written for.
#include "studio/ai/ai.h"

#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/text.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

namespace {

// Where the entry's blocks go: the entry's own record first, so that a button under an older answer
// never writes into the file of a later request.
Text use_target(std::string_view file) {
    if (!file.empty())
        return Text(file);
    if (Text asked = state_get("ai.file"); !asked.empty())
        return asked;
    if (Text project = state_get("proj"); !project.empty())
        return project + "/main.tq";
    return {};
}

void refuse(std::string_view why) { toast(icon("warning") + "  " + Text(why)); }

} // namespace

void chat_use_in_editor(std::string_view text, std::string_view file) {
    Text code = code_blocks_extract(text, "tq");
    const bool page = code.empty();
    if (page)
        code = code_blocks_extract(text, "tqp");
    const Text target = use_target(file);
    if (target.empty()) {
        toast("Pick a project on the left first, then press \u201CUse in editor\u201D again");
        return;
    }
    // An answer's code lands inside its project only: never through a link anywhere on its way, which
    // could lead out of the workspace.
    const Text project(text_first_part(target, '/'));
    if (project == target || !is_folder(path_resolve(project)) || !path_free_of_links(target))
        return refuse("Studio puts the AI's code only into a project's own files, and " + target
                      + " is not one: a link leads there, or its project is gone");
    // A tag with a blank or a carriage return after "tq" shows the button but names no code; an empty
    // buffer must not replace the file.
    if (code.empty())
        return refuse("This block has no code Studio can use: its first line must be exactly tq or tqp");
    const bool page_target = target.ends_with(".tqp");
    if (page && !page_target)
        return refuse("That's a page, not code, so it doesn't go into " + file_name(target) +
                      ". Open the page it is for and ask again.");
    if (!page && page_target)
        return refuse("That's Tarq code, so it doesn't go into the page " + file_name(target) + ".");

    open_file(target);
    // open_file has said why when it refused the path; nothing is loaded then.
    if (state_get("file") != target)
        return;
    state_set(buf_key(target), code);
    // A failed write has shown the editor's toast and left the buffer unsaved.
    if (!save_file(target))
        return;
    toast("Put the AI's code in " + file_name(target));
}

} // namespace studio
