// A program whose main thread fails: output printed before the failure, a timed loop that must
// not be reported, and a second failure that must not print.
#include "runtime/entry.h"
#include "runtime/failure.h"
#include "runtime/profile.h"

#include <cstdio>

void tarq_main() {
    std::fputs("printed before", stdout);
    tarq::profile_add(7, "for", 1.0);
    try {
        tarq::fail("the index is 18446744073709551615");
    } catch (const tarq::Failure& failure) {
        tarq::panic_hook(failure); // a job thread's failure, say: it takes the one error line
    }
    tarq::fail("never printed");
}
