// The app id both installable builds are stamped with: made once per project at random and kept in
// its ".tarq/app_id".
#include "studio/publish/publish.h"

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

AppId app_id_get(std::string_view project) {
    const Text meta = meta_dir_path(project);
    const Text program_path = meta + "/app_id";
    const Text path = path_resolve(program_path);
    if (path_free_of_links(program_path) && path_exists(path)) {
        const Text stored(trim_white_space(file_read_text(path)));
        if (id_well_formed(stored))
            return {stored, {}};
    }
    AppId made{new_app_id(), {}};
    // Never makes ".tarq": a project without one gets a fresh id per build until it has one.
    if (path_free_of_links(meta) && path_is_folder(path_resolve(meta)))
        made.message = try_file_write(path, made.id + "\n");
    return made;
}

} // namespace studio
