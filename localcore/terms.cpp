// "/v1/terms": the current terms document and whether the session's account has accepted it.
// Acceptances are kept per e-mail address and terms version, under --data in terms.tsv.
#include "localcore/core.h"
#include "localcore/endpoints.h"

#include "runtime/hash.h"
#include "runtime/json.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <utility>

namespace localcore {
namespace {

constexpr const char* kVersion = "2026.1";

// Every member Studio reads of a terms document.
const std::string& terms_document() {
    static const std::string s_document = [] {
        using tarq::json_pair;
        return "{" + json_pair("version", kVersion) + "," + json_pair("title", "Tarq License & Royalties") + ","
             + json_pair("status", "current") + ","
             + json_pair("intro", "These terms cover what you build with Tarq and when a royalty is due.") + ","
             + "\"points\":["
             + tarq::json_quote("Your programs are yours.") + ","
             + tarq::json_quote("No royalty is due below the yearly amount.") + ","
             + tarq::json_quote("Above it, a small share of revenue or of money saved.") + "],"
             + "\"free_under\":250000," + json_pair("updated", "1 January 2026") + ","
             + json_pair("contact", "royalties@tarq.example") + ","
             + "\"bands\":[250000,1000000,10000000],\"revenue\":[2.5,2,1.5],\"savings\":[1,0.75,0.5]}";
    }();
    return s_document;
}

// Tabs and line breaks would break the file's lines.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Who accepted which version. Used under the Core's lock only.
class Acceptances {
public:
    explicit Acceptances(const std::string& data_dir) {
        if (data_dir.empty())
            return;
        m_file = std::filesystem::path(data_dir) / "terms.tsv";
        std::ifstream in(m_file);
        for (std::string line; std::getline(in, line);)
            if (auto tab = line.find('\t'); tab != std::string::npos)
                m_accepted.emplace(line.substr(0, tab), line.substr(tab + 1));
    }

    bool has(const std::string& email, const std::string& version) const {
        return m_accepted.contains({email, version});
    }

    void add(const std::string& email, const std::string& version) {
        if (!m_accepted.emplace(one_line(email), version).second || m_file.empty())
            return;
        // Written whole under a temporary name, then renamed: a crash leaves the old file.
        std::filesystem::create_directories(m_file.parent_path());
        auto temp = m_file;
        temp += ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            for (const auto& [who, which] : m_accepted)
                out << who << '\t' << which << '\n';
        }
        std::error_code ec;
        std::filesystem::rename(temp, m_file, ec);
    }

private:
    std::filesystem::path m_file;
    std::set<std::pair<std::string, std::string>> m_accepted;
};

} // namespace

void add_terms_endpoints(Core& core) {
    auto acceptances = std::make_shared<Acceptances>(core.data_dir());
    core.add_signed("/v1/terms", [acceptances](Core& core, const Request& request) -> Reply {
        auto device = core.devices().find(request.device_id);
        bool accepted = device != core.devices().end() && acceptances->has(device->second.email, kVersion);
        return {200, "{" + tarq::json_pair("accepted", accepted ? "yes" : "no") + ","
                         + tarq::json_pair("text_hash", tarq::hex_lower(tarq::sha256(terms_document()))) + ","
                         + "\"terms\":" + terms_document() + "}"};
    });
    // {"email": "..."}: that account has accepted the current version.
    core.add_test("/test/terms_accept", [acceptances](Core&, const Request& request) -> Reply {
        if (!tarq::json_valid(request.body) || tarq::json_kind(request.body, "email") != "string")
            return error_reply(400, "terms_accept needs an email");
        acceptances->add(tarq::json_text(request.body, "email"), kVersion);
        return {200, "{}"};
    });
}

} // namespace localcore
