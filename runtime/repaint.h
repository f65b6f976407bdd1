#pragma once
// The repaint notifier: a set-once slot through which any thread asks the window for a new frame.

namespace tarq {

using RepaintHook = void (*)();

// Fills the slot; later calls change nothing. The window installs it on its first frame.
void repaint_notifier_install(RepaintHook hook);
// True once the slot is filled. Any thread.
bool repaint_notifier_installed();
// Calls the hook when the slot is filled; does nothing before. Any thread; takes no lock.
void repaint_notify();

} // namespace tarq
