// Prints touch_mode as "on" or "off", then changes TARQ_TOUCH and prints it again.
#include "runtime/entry.h"
#include "runtime/window/theme.h"

#include <cstdio>
#include <cstdlib>

void tarq_main() {
    std::printf("%s", tarq::touch_mode() ? "on" : "off");
    setenv("TARQ_TOUCH", tarq::touch_mode() ? "0" : "1", 1);
    std::printf(" %s\n", tarq::touch_mode() ? "on" : "off");
}
