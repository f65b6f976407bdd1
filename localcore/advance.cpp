// "/v1/advance": what assistants learnt about Tarq (proposals, lessons, bug reports), kept in the
// order they came for the advancer; /test/advances reads them back.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/json.h"

#include <cstdio>

namespace localcore {
namespace {

constexpr const char* kStrings[] = {"kind", "title", "text", "code", "errors"};

// Why the item is refused, or "" for a well-formed one.
std::string item_problem(const std::string& body) {
    if (!tarq::json_valid(body) || tarq::json_kind(body, "") != "object")
        return "an advance is a JSON object";
    for (const char* name : kStrings)
        if (tarq::json_kind(body, name) != "string")
            return std::string("an advance needs the string \"") + name + "\"";
    const std::string kind = tarq::json_text(body, "kind");
    if (kind != "proposal" && kind != "lesson" && kind != "bug")
        return "an advance's kind is proposal, lesson or bug";
    if (tarq::json_kind(body, "shared_context") != "bool")
        return "an advance needs the boolean \"shared_context\"";
    const std::string mcp = tarq::json_kind(body, "mcp");
    if (mcp != "missing" && mcp != "bool")
        return "an advance's \"mcp\" is a boolean";
    return "";
}

// Table "advance_items": a zero-padded arrival number -> the item as sent and the account that sent it,
// so key order is arrival order.
std::string next_key(Core& core) {
    char key[24];
    std::snprintf(key, sizeof key, "%012zu", core.store().table("advance_items").size());
    return key;
}

} // namespace

void add_advance_endpoints(Core& core) {
    core.add_signed("/v1/advance", [](Core& core, const Request& request) -> Reply {
        if (std::string problem = item_problem(request.body); !problem.empty())
            return error_reply(400, problem);
        if (std::string why = core.store().put("advance_items", next_key(core), {request.body, request.email}); !why.empty())
            return error_reply(500, "the local Core could not keep the advance: " + why);
        return {200, "{\"ok\":true}"};
    });
    // {"items":[{"email","item"}, ...]}: every advance kept, oldest first; "item" is the object as sent.
    core.add_test("/test/advances", [](Core& core, const Request&) -> Reply {
        std::string items;
        for (const auto& [key, record] : core.store().table("advance_items")) {
            if (record.size() < 2)
                continue;
            items += (items.empty() ? "{" : ",{") + tarq::json_pair("email", record[1]) + ",\"item\":" + record[0] + "}";
        }
        return {200, "{\"items\":[" + items + "]}"};
    });
    core.add_test("/test/clear_advances", [](Core& core, const Request&) -> Reply {
        if (std::string why = core.store().replace("advance_items", {}); !why.empty())
            return error_reply(500, "the local Core could not clear the advances: " + why);
        return {};
    });
}

} // namespace localcore
