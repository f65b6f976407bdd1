#pragma once
// The sign-in listener slot: one loopback listening socket, kept until the sign-in is over.
#include <cstdint>
#include <source_location>

namespace tarq {

// Opens a listening socket on 127.0.0.1 with a system-chosen port, replacing (and closing) one
// already held, and returns that port. Fails with "listen_once: can't open a local port: {error}".
// Main thread.
std::uint16_t listen_once(std::source_location loc = std::source_location::current());
// True while the slot holds a socket (the window keeps a frame coming every second then).
bool listen_slot_open();
// One connection made to the slot's socket, taken without waiting: a connected socket that the
// caller reads, answers and closes, whose reads and writes give up (EAGAIN) after 2 s without
// progress; -1 when nobody has connected yet or the slot is empty. Main thread.
int listen_accept();
// Closes the slot's socket and empties the slot; nothing when it is already empty. Main thread.
void listen_close();

} // namespace tarq
