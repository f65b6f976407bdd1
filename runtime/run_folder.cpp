// Placeholder until the run folders land: there is no folder to sweep or remove yet.
#include "runtime/run_folder.h"

namespace tarq {

void run_folders_sweep() {}
void run_folder_remove() {}

} // namespace tarq
