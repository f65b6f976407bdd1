#pragma once
// What the window probes share: ending the run from any thread and waiting for an idle window.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace probe {

// Closes the window as its close button would. Any thread.
inline void quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

// Waits until the frame count has not moved for `quiet`; false when that never happens within 30 s.
inline bool wait_for_idle(const std::atomic<int>& frames, std::chrono::milliseconds quiet) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(30);
    int seen = frames;
    auto last_change = steady_clock::now();
    while (steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
        if (frames != seen) {
            seen = frames;
            last_change = steady_clock::now();
        } else if (steady_clock::now() - last_change >= quiet) {
            return true;
        }
    }
    return false;
}

} // namespace probe
