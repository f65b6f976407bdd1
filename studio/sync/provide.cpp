// Provide: a version a teammate needs and the relay lacks the text of, sent from a local copy
// whose text has exactly the asked hash.
#include "studio/sync/sync.h"

#include "studio/account/core.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"

#include <optional>

namespace studio {

using namespace tarq;

namespace {

// The first local copy of the path whose hash is the asked one: the file, the held version, the
// merge base of that hash, or the empty text.
std::optional<Text> copy_with_hash(std::string_view project, std::string_view path, std::string_view hash) {
    const Text full_path = sync_file_key("", project, path);
    const Text full = path_resolve(full_path);
    if (path_free_of_links(full_path) && is_plain_file(full)) {
        FileText file = file_read_utf8_checked(full);
        if (file.outcome == FileRead::Ok && sha256_hex(file.text) == hash)
            return std::move(file.text);
    }
    if (Text held = state_get("sp.behindtext:" + full_path); !held.empty() && sha256_hex(held) == hash)
        return held;
    if (Text base = sync_base_read(project, hash); !base.empty())
        return base;
    if (sha256_hex("") == hash)
        return Text();
    return std::nullopt;
}

} // namespace

bool sync_provide_next(std::string_view project) {
    const Text list_key = sync_project_key("sp.provide:", project);
    const Text list = state_get(list_key);
    Text rest;
    bool started = false;
    for (std::string_view line : split_views(list, '\n')) {
        const std::vector<std::string_view> fields = split_views(line, '\t');
        if (fields.size() != 3)
            continue;
        if (started) {
            rest.append(line).append("\n");
            continue;
        }
        std::optional<Text> copy = copy_with_hash(project, fields[0], fields[2]);
        if (!copy)
            continue;
        state_set("sync.phase", "provide");
        core_request("sync", "/v1/space/provide",
                     "{" + json_pair("space", project_space_id(project)) + "," + json_pair("path", fields[0]) +
                         ",\"rev\":" + decimal_or_zero(fields[1]) + "," + json_pair("content", *copy) + "}");
        started = true;
    }
    state_set(list_key, rest);
    return started;
}

} // namespace studio
