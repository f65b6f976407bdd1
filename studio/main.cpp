// Tarq Studio's program: its icon, then the window with Studio's frame until the window closes.
#include "studio/projects/projects.h"
#include "studio/shell/shell.h"

#include "runtime/entry.h"
#include "runtime/run_folder.h"
#include "runtime/window/script/app.h"
#include "runtime/window/app_icon.h"
#include "runtime/window/icons.h"
#include "runtime/window/shell.h"

const char* tarq_program_name() { return "studio"; }

void tarq_main() {
    tarq::app_icon(tarq::builtin_window_icon());
    studio::update_repair();
    // Closing the window with unsaved tabs asks first.
    tarq::window_close_guard(studio::quit_allowed);
    tarq::window_run("Tarq Studio", studio::frame);
    studio::run_stop_for_exit();
}
