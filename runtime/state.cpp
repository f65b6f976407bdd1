// The state store. The lock is held only for a lookup and a copy, never across a call out.
#include "runtime/state.h"

#include <mutex>
#include <unordered_map>

namespace tarq {
namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct StateStore {
    std::mutex lock;
    std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> values;
};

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
    return it == s.values.end() ? Text() : it->second;
}

std::string state_get_or(std::string_view key, std::string_view fallback) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    return it == s.values.end() ? std::string(fallback) : it->second;
}

bool state_same(std::string_view a, std::string_view b) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto value_of = [&s](std::string_view key) -> std::string_view {
        auto it = s.values.find(key);
        return it == s.values.end() ? std::string_view() : std::string_view(it->second);
    };
    return value_of(a) == value_of(b);
}

void state_set(std::string_view key, std::string_view value) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end())
        s.values.emplace(std::string(key), std::string(value));
    else
        it->second.assign(value);
}

void state_append(std::string_view key, std::initializer_list<std::string_view> parts) {
    auto& s = store();
    std::lock_guard guard(s.lock);
    auto it = s.values.find(key);
    if (it == s.values.end())
        it = s.values.emplace(std::string(key), std::string()).first;
    for (auto part : parts)
        it->second.append(part);
}

} // namespace tarq
