// Editor buffers and tabs in the state store: "tabs", "file", and per path "loaded:", "buf:", "saved:".
#include "studio/projects/projects.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

namespace studio {

using namespace tarq;

Text path_head(std::string_view path) { return Text(text_first_part(path, '/')); }

void open_file(std::string_view path) {
    Text file(path);
    Text full = path_resolve(file);
    if (state_get("loaded:" + file).empty() && path_exists(full) && !is_ordinary_file(file)) {
        toast(icon("warning") + "  " + file_name(file)
              + " isn't an ordinary file (a pipe, device or hard link), so Studio won't open it");
        return;
    }
    if (state_get("loaded:" + file).empty()) {
        Text text = file_read_utf8(full);
        state_set("buf:" + file, text);
        state_set("saved:" + file, text);
        state_set("loaded:" + file, "1");
    }
    // Newlines on both sides keep a path from matching inside a longer one (a/b.tq in a/b.tq.bak).
    if (!text_contains("\n" + state_get("tabs") + "\n", "\n" + file + "\n"))
        state_append("tabs", {file, "\n"});
    state_set("file", file);
    state_set("proj", path_head(file));
    state_set("selected", file);
    state_set("view", "editor");
}

} // namespace studio
