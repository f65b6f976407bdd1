#pragma once
// Every Studio UI test's fixture: tarq-studio under Xvfb (a UiSession) against a local Core, with a
// private HOME whose secrets live in fallback files (TARQ_SECRET_SERVICE=off), no session bus, a
// recording xdg-open first on PATH and a SHELL of the test's choosing.
#include "tests/support/local_core.h"
#include "tests/support/recording_opener.h"
#include "tests/support/ui_run.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarq::testing {

class StudioSession {
public:
    // With a local Core of its own.
    StudioSession();
    // Against a Core it is given, shared with other sessions (two accounts, Co-Op members); the Core
    // must outlive the session.
    explicit StudioSession(LocalCore& core);
    StudioSession(const StudioSession&) = delete;
    StudioSession& operator=(const StudioSession&) = delete;

    LocalCore& core() const { return *m_core; }
    // Studio's HOME, kept across runs.
    std::filesystem::path home() const { return m_ui.home(); }
    // home + "/Desktop/Tarq Studio".
    std::filesystem::path root() const { return home() / "Desktop" / "Tarq Studio"; }
    // Where a run's relative screenshot paths land.
    std::filesystem::path folder() const { return m_ui.folder(); }

    // Makes a device for the address at the Core, stores its record as this HOME's secret "device"
    // and, unless told not to, accepts the current terms for the account.
    void sign_in(const std::string& email, bool terms_accepted = true) const;
    // Stores the secret as this HOME's fallback file, as the secret store keeps it without a keyring.
    void store_secret(const std::string& name, const std::string& value) const;
    // The SHELL of later runs (the Terminal AI's shell).
    void set_shell(std::string shell) { m_shell = std::move(shell); }
    // One line per xdg-open call so far: its arguments joined by tabs.
    std::vector<std::string> opened() const;
    // The recording xdg-open of later runs (follow() makes it fetch what Studio opens).
    RecordingOpener& opener() { return m_opener; }

    // Runs Studio once with the options' script and settings on top of the session's own.
    UiRunResult run(UiRunOptions options) const;
    UiRunResult run(const std::string& script) const { return run(UiRunOptions{.script = script}); }
    // Starts Studio in the background with the same environment (the options' DISPLAY names the
    // display), its output added to `log`; its process id. The caller ends it.
    pid_t start(UiRunOptions options, const std::filesystem::path& log) const;

private:
    UiRunOptions with_session_env(UiRunOptions options) const;
    std::unique_ptr<LocalCore> m_own_core;
    LocalCore* m_core;
    UiSession m_ui;
    RecordingOpener m_opener;
    std::string m_shell = "/bin/bash";
};

} // namespace tarq::testing
