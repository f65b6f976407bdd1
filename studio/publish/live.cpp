// The project's live record ".tarq/live.json" and the live version number that panels ask for every
// frame.
#include "studio/publish/publish.h"

#include "studio/shell/shell.h"

#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/numbers.h"
#include "runtime/paths.h"
#include "runtime/state.h"

namespace studio {

using namespace tarq;

namespace {
constexpr std::string_view kDefaultRecord = "{\"version\":0,\"history\":[]}";
// A record read this long ago is still good: panels ask several times per frame.
constexpr double kReuseSeconds = 3.0;
} // namespace

Text live_record_read(std::string_view project) {
    const Text meta = meta_dir_path(project);
    // A project or ".tarq" folder that is a link could point the read anywhere.
    const Text text = path_free_of_links(meta) ? file_read_text(path_resolve(meta + "/live.json")) : Text();
    return json_valid(text) ? text : Text(kDefaultRecord);
}

std::int64_t live_version_get(std::string_view project) {
    const Text key = "lv:" + Text(project);
    const Text stamp = state_get(key + ":t");
    const double now = studio_now();
    const std::optional<double> then = text_to_float_or_none(stamp);
    if (!then || now - *then > kReuseSeconds) {
        // The file is outside input: a "version" that is no whole number reads as never published.
        state_set(key, int_to_text(json_int_or(live_record_read(project), "version", 0)));
        state_set(key + ":t", float_to_text(now, 1));
    }
    return text_to_int_or(state_get(key), 0);
}

} // namespace studio
