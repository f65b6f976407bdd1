// The "Studio source" project's record of which source it holds, the developer status text, and the
// refusal of a developer folder that is a shared Co-Op project.
#include "studio/studiodev/studiodev.h"

#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/paths.h"
#include "runtime/state.h"
#include "runtime/window/frame_host.h"

namespace studio {

using namespace tarq;

namespace {

Text source_meta_path() { return Text(studio_source_folder) + "/.tarq"; }

} // namespace

Text studio_source_info_get(std::string_view key) {
    if (!path_free_of_links(source_meta_path()))
        return "";
    const Text text = file_read_text(path_resolve(source_meta_path() + "/studio_source.txt"));
    Splitter lines(text, "\n");
    while (auto line = lines.next()) {
        // A line with a second "=" is no key=value line at all, so it matches no key.
        const auto equals = line->find('=');
        if (equals == std::string_view::npos || line->find('=', equals + 1) != std::string_view::npos)
            continue;
        if (line->substr(0, equals) == key)
            return Text(line->substr(equals + 1));
    }
    return "";
}

void studio_status_set(std::string_view text) {
    state_set("output", text);
    if (!path_exists(path_resolve(studio_source_folder)) || !path_free_of_links(source_meta_path()))
        return;
    const Text meta = path_resolve(source_meta_path());
    Text failure = try_make_dir(meta);
    if (failure.empty())
        failure = try_file_write(meta + "/studio_status.md", "# Studio submission status\n\n" + Text(text) + "\n");
    if (!failure.empty())
        toast("Couldn't write the developer status file: " + failure);
}

bool dev_folder_refuse_shared(std::string_view folder) {
    if (!project_is_shared(folder))
        return false;
    studio_status_set("“" + Text(folder) + "” in your projects is a shared Co-Op project, so Studio won't use it as a "
                      "developer folder. Rename or move that folder, then try again.");
    return true;
}

} // namespace studio
