#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace mirelund {

// A dictionary that holds at most `capacity` entries and forgets the oldest first, so that what a long-running
// filter remembers of flows and processes stays bounded. Age is the time of a key's first insertion:
// overwriting a value keeps its place, removing and re-adding it makes it the newest. A capacity of 0 or less
// keeps nothing. No lock of its own.
template <class Key, class Value, class Hash = std::hash<Key>>
class BoundedMemory {
public:
    explicit BoundedMemory(std::int64_t capacity) : capacity_(capacity) {}

    [[nodiscard]] std::int64_t capacity() const { return capacity_; }
    [[nodiscard]] std::size_t count() const { return values_.size(); }

    [[nodiscard]] std::optional<Value> get(const Key& key) const {
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second.value;
    }

    // Stores the value, or forgets the key when the value is absent.
    void set(const Key& key, std::optional<Value> value) {
        const auto found = values_.find(key);
        if (!value) {
            if (found == values_.end()) return;
            order_.erase(found->second.insertion);
            values_.erase(found);
            return;
        }
        if (found != values_.end()) {
            found->second.value = std::move(*value);
            return;
        }
        const auto insertion = nextInsertion_++;
        values_.emplace(key, Entry{std::move(*value), insertion});
        order_.emplace(insertion, key);
        while (static_cast<std::int64_t>(order_.size()) > capacity_ && !order_.empty()) {
            values_.erase(order_.begin()->second);
            order_.erase(order_.begin());
        }
    }

private:
    struct Entry {
        Value value;
        std::uint64_t insertion;
    };

    std::int64_t capacity_;
    std::unordered_map<Key, Entry, Hash> values_;
    // Keys by the number of their first insertion, oldest first; numbers rather than positions so that a copy
    // of the memory stays whole.
    std::map<std::uint64_t, Key> order_;
    std::uint64_t nextInsertion_ = 0;
};

} // namespace mirelund
