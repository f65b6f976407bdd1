// Placeholder until the HTTP engine lands: every request reports that no answer came.
#include "runtime/http.h"

namespace tarq {

HttpReply http_send(std::string_view, std::string_view, const std::vector<Text>&) {
    return {0, "network error: the HTTP engine is not built yet"};
}

} // namespace tarq
