#pragma once
// Room for a large string that is edited in place: enough for the edits of a while, and not the twice
// its size that growing one byte past its end would take (or copying it whole on that byte).
#include <cstddef>
#include <string>
#include <string_view>

namespace tarq {

inline std::size_t string_room(std::size_t size) { return size + size / 16 + 4096; }

// `to` holds `bytes` after this, with room to grow; a buffer far larger than that room is let go.
inline void assign_with_room(std::string& to, std::string_view bytes) {
    const std::size_t room = string_room(bytes.size());
    if (to.capacity() < bytes.size() || to.capacity() > 2 * room) {
        std::string fresh;
        fresh.reserve(room);
        to = std::move(fresh);
    }
    to.assign(bytes);
}

} // namespace tarq
