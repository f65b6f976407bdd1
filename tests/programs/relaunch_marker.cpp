// Stands in for a newly installed Studio: says it was started by writing the file that
// TARQ_TEST_MARKER names.
#include "runtime/entry.h"

#include <cstdlib>
#include <fstream>

void tarq_main() {
    if (const char* marker = std::getenv("TARQ_TEST_MARKER")) {
        std::ofstream out(marker);
        out << "relaunched\n";
        // The note the updating Studio handed over, when there was one.
        if (const char* note = std::getenv("TARQ_UPDATE_NOTE"))
            out << note << "\n";
    }
}
