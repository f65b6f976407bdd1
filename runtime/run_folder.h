#pragma once
// The per-run temp folder: one private folder in the system's temp folder, made on the first
// `temp_file`, marked by a locked ".tarq-run" file, removed when the run ends; and the start-up
// sweep that removes folders earlier runs of the same program left behind.
#include "runtime/text.h"

#include <source_location>
#include <string>
#include <string_view>

// The program's name, compiled into it ("studio" for Studio). A program names itself by defining
// this function beside `tarq_main`; without it the runtime answers "" and the prefix says "tarq-app".
const char* tarq_program_name();

namespace tarq {

// The path of a file called `name` in this run's folder, making the folder on first use (the file
// itself is not made). Fails with "temp_file: give a plain name (no folders), got {name}" for an empty
// name, "." or "..", or a name holding "/", "\", ":" or NUL; and with "temp_file: could not make a
// temp folder in {temp}" when the folder could not be made. Any thread.
Text temp_file(std::string_view name, std::source_location loc = std::source_location::current());

// "tarq-" + the program name (trimmed, leading dots stripped, "tarq-app" when nothing is left) + "-".
std::string run_folder_prefix();
std::string run_folder_prefix_for(std::string_view program_name);

// True when the path is a real folder (not a link) owned by this user that holds a plain file
// ".tarq-run" (not a link, not a folder). Any error reads as false.
bool is_run_folder(const std::string& path);

// Releases the marker and removes this run's folder with everything in it. Only the first call
// acts, and only when a folder was made; errors are ignored. Called when the window loop ends and
// at exit.
void run_folder_remove();

// Removes folders of earlier runs of this program from the temp folder: named prefix + pid + "-" +
// digits, pid not ours, owned by this user, marker at least 60 s old and not locked by a live run.
// Never follows links; swallows every error. Runs once at start-up on the thread "tarq-tmp".
void run_folders_sweep();

} // namespace tarq
