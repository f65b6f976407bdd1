// The state store. The lock is held only for a lookup and a copy, never across a call out.
#include "runtime/state.h"

#include "runtime/string_room.h"

#include <mutex>
#include <unordered_map>

namespace tarq {
namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct Entry {
    std::string value;
    std::uint64_t revision = 0;   // the store's change count when the value was last written
};

struct StateStore {
    std::mutex lock;
    std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> values;
    std::uint64_t changes = 0;
};

// Values from this size on get room to be spliced into in place (a file open in the editor): its
// first edit would otherwise copy the whole value into fresh memory, in the frame of a keystroke. A
// buffer that large is let go when a far smaller value replaces it (a key cleared after a large file).
constexpr std::size_t kRoomFrom = 64 * 1024;

void assign_value(std::string& value, std::string_view bytes) {
    if (bytes.size() >= kRoomFrom || value.capacity() >= kRoomFrom)
        assign_with_room(value, bytes);
    else
        value.assign(bytes);
}

// Never freed: threads still running at exit may read it.
StateStore& store() {
    static auto* s_store = new StateStore;
    return *s_store;
}

} // namespace

Text state_get(std::string_view key) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    return it == s.values.end() ? Text() : it->second.value;
}

std::string state_get_or(std::string_view key, std::string_view fallback) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    return it == s.values.end() ? std::string(fallback) : it->second.value;
}

void state_read(std::string_view key, const std::function<void(std::string_view)>& use) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    use(it == s.values.end() ? std::string_view() : std::string_view(it->second.value));
}

std::uint64_t state_revision(std::string_view key) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    return it == s.values.end() ? 0 : it->second.revision;
}

bool state_same(std::string_view a, std::string_view b) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto value_of = [&s](std::string_view key) -> std::string_view {
        auto it = s.values.find(key);
        return it == s.values.end() ? std::string_view() : std::string_view(it->second.value);
    };
    return value_of(a) == value_of(b);
}

void state_set(std::string_view key, std::string_view value) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end())
        it = s.values.emplace(std::string(key), Entry{}).first;
    assign_value(it->second.value, value);
    it->second.revision = ++s.changes;
}

std::uint64_t state_splice(std::string_view key, std::uint64_t revision, std::size_t from, std::size_t tail,
                           std::string_view bytes) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end() || revision == 0 || it->second.revision != revision)
        return 0;
    std::string& value = it->second.value;
    if (from > value.size() || tail > value.size() - from)
        return 0;
    const std::size_t size = from + bytes.size() + tail;
    if (size > value.capacity()) {
        // Room for the next edits, not twice the size (which growing in place would take).
        std::string grown;
        grown.reserve(string_room(size));
        grown.append(value, 0, from).append(bytes).append(value, value.size() - tail, tail);
        value = std::move(grown);
    } else {
        value.replace(from, value.size() - tail - from, bytes);
    }
    it->second.revision = ++s.changes;
    return it->second.revision;
}

void state_append(std::string_view key, std::initializer_list<std::string_view> parts) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end())
        it = s.values.emplace(std::string(key), Entry{}).first;
    for (auto part : parts)
        it->second.value.append(part);
    it->second.revision = ++s.changes;
}

} // namespace tarq
