// Studio under Xvfb against a local Core: the fixture of the UI flows.
#include "tests/support/studio_session.h"

#include <sys/stat.h>

namespace tarq::testing {

namespace fs = std::filesystem;

namespace {
std::string studio_program() { return build_dir() + "/studio/tarq-studio"; }
} // namespace

StudioSession::StudioSession() : m_own_core(std::make_unique<LocalCore>()), m_core(m_own_core.get()), m_ui(studio_program()) {}

StudioSession::StudioSession(LocalCore& core) : StudioSession() {
    m_own_core.reset();
    m_core = &core;
}

void StudioSession::store_secret(const std::string& name, const std::string& value) const {
    // The secret store's fallback file under this HOME, private as the store makes it.
    fs::path keys = home() / ".config" / "tarq" / "keys";
    fs::create_directories(keys);
    for (const fs::path& folder : {home() / ".config", home() / ".config" / "tarq", keys})
        chmod(folder.c_str(), 0700);
    write_file(keys / name, value);
    chmod((keys / name).c_str(), 0600);
}

void StudioSession::sign_in(const std::string& email, bool terms_accepted) const {
    store_secret("device", m_core->device_record(email));
    if (terms_accepted)
        m_core->accept_terms(email);
}

std::vector<std::string> StudioSession::opened() const { return m_opener.opened(); }

UiRunOptions StudioSession::with_session_env(UiRunOptions options) const {
    std::map<std::string, std::string> env = m_opener.env();
    env["TARQ_CORE_URL"] = m_core->url();
    env["TARQ_SECRET_SERVICE"] = "off";
    env["DBUS_SESSION_BUS_ADDRESS"] = "";
    env["SHELL"] = m_shell;
    // Desktop apps a run installs put their menu entries here, never into the machine's menu.
    env["XDG_DATA_HOME"] = (home() / ".local" / "share").string();
    // Nothing a run does may leave this machine: the release server and the AI vendors are a closed
    // loopback port unless the test names its own stand-in.
    for (const char* name : {"TARQ_RELEASE_URL", "TARQ_ANTHROPIC_URL", "TARQ_OPENAI_URL"})
        env[name] = closed_loopback_url();
    for (auto& [name, value] : options.env)
        env[name] = value;
    options.env = std::move(env);
    return options;
}

UiRunResult StudioSession::run(UiRunOptions options) const { return m_ui.run(with_session_env(std::move(options))); }

pid_t StudioSession::start(UiRunOptions options, const std::filesystem::path& log) const {
    return m_ui.start(with_session_env(std::move(options)), log);
}

} // namespace tarq::testing
