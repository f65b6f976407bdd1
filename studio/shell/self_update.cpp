// The Update button's work on the main thread: the updater started as job "update", and its end
// taken in: Studio reopens as the new version, or says why nothing was installed.
#include "studio/shell/shell.h"
#include "studio/shell/updater.h"

#include "studio/projects/projects.h"

#include "runtime/jobs.h"
#include "runtime/run_folder.h"
#include "runtime/state.h"
#include "runtime/platform/desktop_entry.h"
#include "runtime/platform/os_error.h"
#include "runtime/window/frame_host.h"
#include "runtime/window/icons.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace studio {

using namespace tarq;

namespace {

// What the Studio that updated itself hands to the new one to show.
constexpr const char* kUpdateNoteVariable = "TARQ_UPDATE_NOTE";

void tell(const Text& line) {
    toast(line);
    state_set("output", line);
}

// `note`, when not empty, is shown by the new Studio as it starts.
void relaunch(const Text& note) {
    // The new program replaces this process: edits that can't be saved keep it running.
    if (!save_all(SaveMode::Explicit)) {
        tell("The new Tarq Studio is installed — save your edits, then reopen Studio to use it"
             + (note.empty() ? Text() : " (" + note + ")"));
        return;
    }
    // A test copy would outlive this process with no Studio to stop it.
    run_stop_for_exit();
    if (!note.empty())
        setenv(kUpdateNoteVariable, note.c_str(), 1);
    run_folder_remove();
    std::fflush(stdout);
    std::fflush(stderr);
    std::string program = installation_folder(data_home()) + "/tarq-studio";
    char* argv[] = {program.data(), nullptr};
    execv(program.c_str(), argv);
    unsetenv(kUpdateNoteVariable);
    tell("The new Tarq Studio is installed, but couldn't be started (" + os_error_text(errno)
         + ") — reopen it from the applications menu");
}


} // namespace

void self_update_start(std::string_view version) {
    if (job_status("update") == kJobPending)
        return; // the first click's update is still running
    (void)save_all(SaveMode::Explicit); // a failed write has shown its own toast
    toast(icon("arrow-right") + "  Installing Tarq Studio " + Text(version) + " — it reopens by itself");
    job_start_task("update", "the update", [setup = updater_setup()] { return update_install(setup); });
    state_set("update.phase", "installing");
}

void self_update_step() {
    if (state_get("update.phase") != "installing" || !job_done("update"))
        return;
    state_set("update.phase", "");
    const std::int64_t status = job_status("update");
    const Text message = job_result("update");
    if (status == kUpdateInstalled) {
        relaunch({});
    } else if (status == kUpdateInstalledWithoutMenu) {
        relaunch(message);
    } else if (status == kUpdateNotNewer) {
        // Nothing to install: the item goes until a version check offers a newer one again.
        state_set("update", "");
        tell(message);
    } else {
        tell("Update didn't install: " + message);
    }
}

void update_repair() { update_tidy(data_home()); }

void update_note_show() {
    const char* note = std::getenv(kUpdateNoteVariable);
    if (!note || !*note)
        return;
    toast(icon("warning") + "  " + Text(note));
    // Shown once: programs this Studio starts don't inherit it.
    unsetenv(kUpdateNoteVariable);
}

} // namespace studio
