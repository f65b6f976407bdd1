// The status line along the bottom of the main screen: a row of dim labels read from the state store.
// It writes nothing and reacts to nothing.
#include "studio/shell/main_screen.h"
#include "studio/shell/shell.h"

#include "studio/account/device.h"
#include "studio/projects/projects.h"
#include "studio/sync/sync.h"

#include "runtime/numbers.h"
#include "runtime/state.h"
#include "runtime/window/icons.h"
#include "runtime/window/ui.h"
#include "runtime/window/widgets.h"

#include <cstdint>
#include <limits>

namespace studio {

using namespace tarq;

namespace {

constexpr const char* kDot = "·  "; // U+00B7 and two spaces: every label after the version's

Text core_label() {
    const Text status = state_get("core.status");
    if (status == "200")
        return kDot + icon("cloud") + " Core connected";
    if (status == "0")
        return kDot + icon("warning") + " Core offline";
    return kDot + icon("cloud") + " Core";
}

void add_coop_labels(std::vector<Text>& labels, const Text& project) {
    if (state_get("sync.state") == "live") {
        const Text members = state_get("space.members:" + project);
        const std::int64_t count = members.empty() ? 1 : text_to_int_or(members, 1);
        // Only the sync step writes the count; the guard keeps a stray minimum from overflowing.
        const std::int64_t others = count == std::numeric_limits<std::int64_t>::min() ? count : count - 1;
        labels.push_back(kDot + icon("users") + " live with " + int_to_text(others) + " other");
    } else {
        labels.push_back(kDot + icon("users") + " connecting…");
    }

    const Text waiting = state_get("sp.waiting:" + project);
    if (text_to_int_or(text_trim(waiting), 0) > 0)
        labels.push_back(kDot + icon("clock") + " " + waiting + " waiting for a teammate");

    // The relay lists everyone online, this member too: the labels are for teammates.
    const Text me = device_field("email");
    for (const Text& line : text_lines(state_get("space.here:" + project))) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || (!me.empty() && line.substr(0, tab) == me))
            continue;
        const Text name = email_short_name(std::string_view(line).substr(0, tab));
        const Text path = tab == Text::npos ? Text() : line.substr(tab + 1);
        labels.push_back(Text(kDot) + name + (path.empty() ? Text(" is here") : " is in " + path));
    }
}

} // namespace

StatusLine status_line() {
    StatusLine line;
    const Text project = state_get("proj");
    line.labels.push_back("Tarq " + state_get("tarq.version"));
    line.labels.push_back(core_label());

    const Text verdict = state_get("ac.status:" + project);
    if (verdict == "ok")
        line.labels.push_back(kDot + icon("check-circle") + " no problems");
    else if (verdict == "problems")
        line.labels.push_back(kDot + icon("warning") + " problems — press Check to see them");

    if (project_is_shared(project))
        add_coop_labels(line.labels, project);

    const Text file = state_get("file");
    if (!file.empty())
        line.file = kDot + Text(is_unsaved(file) ? "● unsaved" : "saved") + "  ·  " + file_name(file);
    return line;
}

void status_bar_draw() {
    const StatusLine line = status_line();
    logo(13);
    for (const Text& label : line.labels)
        label_dim(label);
    // The file label keeps to a row of its own, opened also while no file is open.
    row_start_tall();
    if (!line.file.empty())
        label_dim(line.file);
    row_end();
}

} // namespace studio
