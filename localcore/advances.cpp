// "/v1/advances": the account's advances, each listed as new in the first answer after it was added
// and counted in the total from then on. Tests add advances through /test/advance.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/json.h"

#include <string>

namespace localcore {
namespace {

// Table "advances": e-mail address -> {title, version, listed} for each advance, in the order added;
// listed is "1" once an answer has named it as new.
constexpr std::size_t kFields = 3;

} // namespace

void add_advances_endpoints(Core& core) {
    core.add_signed("/v1/advances", [](Core& core, const Request& request) -> Reply {
        const Record* known = core.store().find("advances", request.email);
        Record advances = known ? *known : Record{};
        std::string fresh;
        std::size_t total = 0;
        for (std::size_t i = 0; i + kFields <= advances.size(); i += kFields, ++total) {
            if (advances[i + 2] == "1")
                continue;
            fresh += (fresh.empty() ? "" : ",") + ("{" + tarq::json_pair("title", advances[i]) + ","
                                                   + tarq::json_pair("version", advances[i + 1]) + "}");
            advances[i + 2] = "1";
        }
        if (!fresh.empty())
            if (std::string why = core.store().put("advances", request.email, std::move(advances)); !why.empty())
                return error_reply(500, "the local Core could not keep the advances: " + why);
        return {200, "{\"total\":" + std::to_string(total) + ",\"new\":[" + fresh + "]}"};
    });
    // {"email","title","version"}: one more advance for that account.
    core.add_test("/test/advance", [](Core& core, const Request& request) -> Reply {
        const std::string& body = request.body;
        if (!tarq::json_valid(body))
            return error_reply(400, "advance needs a JSON object");
        for (const char* member : {"email", "title", "version"})
            if (tarq::json_kind(body, member) != "string")
                return error_reply(400, std::string("advance needs a ") + member + " string");
        const std::string email = tarq::json_text(body, "email");
        const Record* known = core.store().find("advances", email);
        Record advances = known ? *known : Record{};
        advances.push_back(tarq::json_text(body, "title"));
        advances.push_back(tarq::json_text(body, "version"));
        advances.push_back("");
        if (std::string why = core.store().put("advances", email, std::move(advances)); !why.empty())
            return error_reply(500, "the local Core could not keep the advance: " + why);
        return {};
    });
}

} // namespace localcore
