// Stands in for a newly installed Studio: says it was started by writing the file that
// TARQ_TEST_MARKER names.
#include "runtime/entry.h"

#include <cstdlib>
#include <fstream>

void tarq_main() {
    if (const char* marker = std::getenv("TARQ_TEST_MARKER"))
        std::ofstream(marker) << "relaunched\n";
}
