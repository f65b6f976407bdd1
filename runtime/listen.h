#pragma once
// The sign-in listener slot: one loopback listening socket, kept until the sign-in is over.
#include <cstdint>

namespace tarq {

// Opens a listening socket on 127.0.0.1 with a system-chosen port, replacing one already held.
// Fails with "listen_once: can't open a local port: {error}". Main thread.
void listen_once();
// True while the slot holds a socket (the window keeps a frame coming every second then).
bool listen_slot_open();

} // namespace tarq
