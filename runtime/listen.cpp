// Placeholder until the sign-in listener lands.
#include "runtime/listen.h"

namespace tarq {

void listen_once() {}
bool listen_slot_open() { return false; }

} // namespace tarq
