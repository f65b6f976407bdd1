#pragma once
// The per-run temp folder and the sweep of folders that earlier runs left behind.

namespace tarq {

// Removes stale run folders of earlier runs of this program. Swallows every error. Runs once, on
// the start-up thread "tarq-tmp".
void run_folders_sweep();
// Releases this run's folder and removes it; only the first call acts. Swallows every error.
void run_folder_remove();

} // namespace tarq
