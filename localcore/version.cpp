// "/v1/version": the Tarq version this Core speaks, the newest Studio and, when one is set, the
// What's-new notice. Tests set the Studio version and the notice through /test/.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/json.h"

namespace localcore {
namespace {

// Table "version": "studio" -> {version}; "notice" -> {version, title, text, prompt}.
constexpr const char* kNoticeMembers[] = {"version", "title", "text", "prompt"};

std::string notice_member(Core& core) {
    const Record* notice = core.store().find("version", "notice");
    if (!notice || notice->size() != std::size(kNoticeMembers))
        return {};
    std::string members;
    for (std::size_t i = 0; i < notice->size(); ++i)
        members += (i ? "," : "") + tarq::json_pair(kNoticeMembers[i], (*notice)[i]);
    return ",\"notice\":{" + members + "}";
}

} // namespace

std::string studio_version(Core& core) {
    const Record* studio = core.store().find("version", "studio");
    return studio && !studio->empty() ? studio->front() : TARQ_STUDIO_VERSION;
}

void add_version_endpoints(Core& core) {
    core.add_signed("/v1/version", [](Core& core, const Request&) -> Reply {
        const std::string studio = studio_version(core);
        return {200, "{" + tarq::json_pair("tarq", "0.9.2")
                         + (studio.empty() ? std::string() : "," + tarq::json_pair("studio", studio))
                         + notice_member(core) + "}"};
    });
    // {"studio": "..."}: the newest Studio from now on; "" leaves the member out of the answer.
    core.add_test("/test/studio_version", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "studio") != "string")
            return error_reply(400, "studio_version needs a studio string");
        if (std::string why = core.store().put("version", "studio", {tarq::json_text(request.body, "studio")});
            !why.empty())
            return error_reply(500, "the local Core could not keep the version: " + why);
        return {};
    });
    // {"version","title","text","prompt"} sets the notice; {} clears it.
    core.add_test("/test/notice", [](Core& core, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body))
            return error_reply(400, "notice needs a JSON object");
        if (tarq::json_kind(request.body, "version") == "missing") {
            if (std::string why = core.store().erase("version", "notice"); !why.empty())
                return error_reply(500, "the local Core could not clear the notice: " + why);
            return {};
        }
        Record notice;
        for (const char* member : kNoticeMembers) {
            if (tarq::json_kind(request.body, member) != "string")
                return error_reply(400, std::string("notice needs a ") + member + " string");
            notice.push_back(tarq::json_text(request.body, member));
        }
        if (std::string why = core.store().put("version", "notice", std::move(notice)); !why.empty())
            return error_reply(500, "the local Core could not keep the notice: " + why);
        return {};
    });
}

} // namespace localcore
