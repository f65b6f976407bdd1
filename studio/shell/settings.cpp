// The settings file: the workspace's ".tarq/settings.txt", read once per run into the state store
// ("set:" + key) and written whole on every change.
#include "studio/shell/shell.h"

#include "runtime/failure.h"
#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <array>

namespace studio {

using namespace tarq;

namespace {

// The only keys the file keeps, in the order they are written.
constexpr std::array<std::string_view, 4> kWrittenKeys = {"autosave", "theme", "notice.seen", "acct.last"};

Text settings_folder() { return workspace_root() + "/.tarq"; }

Text settings_text() {
    Text text;
    for (std::string_view key : kWrittenKeys) {
        Text value = state_get("set:" + Text(key));
        // A line break in a value would split its line and add a setting of its own on the next
        // load, so such a value lives for this run only.
        if (value.empty() || value.find_first_of("\r\n") != Text::npos)
            continue;
        text += Text(key) + "=" + value + "\n";
    }
    return text;
}

} // namespace

Text setting_get(std::string_view key) {
    if (state_get("set.loaded").empty()) {
        // Marked before reading, so a file that can't be read is not tried again this run.
        state_set("set.loaded", "1");
        for (Text line : text_lines(file_read_text(settings_folder() + "/settings.txt"))) {
            // A file saved by another editor may end its lines with CR LF: the CR is no part of the value.
            if (line.ends_with('\r'))
                line.pop_back();
            // Split at the first "=": a value may hold "=" itself.
            std::size_t equals = line.find('=');
            if (equals != Text::npos)
                state_set("set:" + line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return state_get("set:" + Text(key));
}

void setting_set(std::string_view key, std::string_view value) {
    (void)setting_get(key); // the other keys must be in the cache before the file is rewritten
    state_set("set:" + Text(key), value);
    try {
        make_dir(settings_folder());
        file_write(settings_folder() + "/settings.txt", settings_text());
    } catch (const Failure& failure) {
        toast(icon("warning") + "  Settings not saved: " + failure.message());
    }
}

} // namespace studio
