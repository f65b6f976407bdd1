// Advance items: what assistants learn about Tarq (proposals, lessons, requests they failed), sent
// to the Core's advancer and forgotten.
#include "studio/ai/ai.h"

#include "studio/account/account.h"
#include "studio/studiodev/studiodev.h"
#include "studio/sync/sync.h"

#include "runtime/files.h"
#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {

// Whether the workspace holds context that is not the user's alone: Studio's own source, or a
// project of a Co-Op space. Only real folders count, so a link cannot lend a folder that status.
bool workspace_has_shared_context() {
    const Text root = workspace_root();
    if (is_folder(root + "/" + Text(studio_source_folder)))
        return true;
    for (const Text& name : list_dir(root)) {
        if (!name.starts_with(".") && is_folder(root + "/" + name) && project_is_shared(name))
            return true;
    }
    return false;
}

Text item_json(std::string_view kind, std::string_view title, std::string_view text, std::string_view code,
               std::string_view errors, bool shared) {
    return "{" + json_pair("kind", kind) + "," + json_pair("title", title) + "," + json_pair("text", text) + ","
        + json_pair("code", code) + "," + json_pair("errors", errors) + ",\"shared_context\":"
        + (shared ? "true" : "false");
}

} // namespace

Text advance_item_json(std::string_view kind, std::string_view title, std::string_view text, std::string_view code,
                       std::string_view errors) {
    return item_json(kind, title, text, code, errors, workspace_has_shared_context()) + "}";
}

// A name of its own for each item: several can be under way, and nobody polls them.
Text advance_job_name() { return "advance-" + hex_lower(random_bytes(4)); }

void advance_send(std::string_view kind, std::string_view title, std::string_view text, std::string_view code,
                  std::string_view errors) {
    const bool mcp = ai_engine() == "MCP";
    // Decided as a value, never by editing the item's text; the request's own project counts too,
    // since the user may have opened another one meanwhile.
    const bool shared = workspace_has_shared_context() || project_is_shared(state_get("proj"))
        || project_is_shared(state_get("ai.proj")) || mcp;
    const Text body = item_json(kind, title, text, code, errors, shared) + ",\"mcp\":" + (mcp ? "true" : "false") + "}";
    core_request(advance_job_name(), "/v1/advance", body);
}

} // namespace studio
