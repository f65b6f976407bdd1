// "/v1/check": the project's sources through the checker; ok, or the problems one per line.
#include "localcore/checker.h"
#include "localcore/core.h"
#include "localcore/endpoints.h"

namespace localcore {

void add_check_endpoints(Core& core) {
    core.add_signed("/v1/check", [](Core&, const Request& request) -> Reply {
        std::string error;
        std::optional<CheckRequest> check = read_check_request(request.body, error);
        if (!check)
            return error_reply(400, error);
        const std::vector<std::string> problems = check_sources(*check);
        if (problems.empty())
            return {200, "{\"ok\":true}"};
        return {200, problems_answer(problems)};
    });
}

} // namespace localcore
