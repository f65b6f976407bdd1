// The runtime's main(): start-up, the program's entry, exit.
#include "runtime/entry.h"

int main() {
    tarq::program_start(tarq_main);
}
