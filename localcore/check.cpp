// "/v1/check" and "/v1/autocheck": the project's sources through the checker; ok, or the problems
// one per line. Studio's background check asks the same question on a path of its own, so that
// tests can force and count its answers apart from the user's Check.
#include "localcore/checker.h"
#include "localcore/core.h"
#include "localcore/endpoints.h"

namespace localcore {
namespace {

Reply check_reply(Core&, const Request& request) {
    std::string error;
    std::optional<CheckRequest> check = read_check_request(request.body, error);
    if (!check)
        return error_reply(400, error);
    const std::vector<std::string> problems = check_sources(*check);
    if (problems.empty())
        return {200, "{\"ok\":true}"};
    return {200, problems_answer(problems)};
}

} // namespace

void add_check_endpoints(Core& core) {
    core.add_signed("/v1/check", check_reply);
    core.add_signed("/v1/autocheck", check_reply);
}

} // namespace localcore
