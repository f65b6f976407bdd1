// The app id both installable builds are stamped with: made once per project at random and kept in
// its ".tarq/app_id".
#include "studio/publish/publish.h"

#include "studio/publish/desktop_entries.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/paths.h"
#include "runtime/utf8.h"

#include <cstddef>

namespace studio {

using namespace tarq;

namespace {

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text)
        count += utf8_is_continuation(byte) ? 0 : 1;
    return count;
}

// Lenient on purpose: an id someone wrote by hand (upper case, other digits) stays the app's id.
bool id_well_formed(std::string_view id) { return character_count(id) == 36 && id[8] == '-' && id[13] == '-'; }

// 30 random digits in the layout of a version-4 UUID with the variant digit "8".
Text new_app_id() {
    const Text h = hex_lower(random_bytes(16));
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-8" + h.substr(17, 3) + "-" + h.substr(20, 12);
}

} // namespace

Text app_id_stored(std::string_view project) {
    const Text program_path = meta_dir_path(project) + "/app_id";
    const Text path = path_resolve(program_path);
    if (!path_free_of_links(program_path) || !path_exists(path))
        return Text();
    const Text stored(trim_white_space(file_read_text(path)));
    return id_well_formed(stored) ? stored : Text();
}

namespace {

// Never makes ".tarq": a project without one gets a fresh id per build until it has one.
AppId new_app_id_stored(std::string_view project) {
    const Text meta = meta_dir_path(project);
    AppId made{new_app_id(), {}};
    if (path_free_of_links(meta) && path_is_folder(path_resolve(meta)))
        made.message = try_file_write(path_resolve(meta + "/app_id"), made.id + "\n");
    return made;
}

} // namespace

AppId app_id_get(std::string_view project) {
    if (Text stored = app_id_stored(project); !stored.empty())
        return {stored, {}};
    return new_app_id_stored(project);
}

AppId app_id_for_install(std::string_view project) {
    AppId id = app_id_get(project);
    if (!id.message.empty())
        return id;
    // A project copied whole brings its id along; the entries already made under it are the
    // original's, and the copy gets an id of its own instead of taking them over.
    const Text folder = path_resolve(project);
    for (const Text& entries : app_entry_folders()) {
        const Text owner = app_entry_owner(entries + "/" + app_entry_file_name(id.id));
        if (!owner.empty() && owner != folder)
            return new_app_id_stored(project);
    }
    return id;
}

} // namespace studio
