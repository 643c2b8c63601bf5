/*
 * Keeps a domain's values in a map under one mutex and hands its listeners to a ListenerList,
 * which is called outside that mutex.
 */
#include "Platform/Preferences/InMemoryPreferencesDomain.h"

namespace mirelund::platform {

InMemoryPreferencesDomain::InMemoryPreferencesDomain(PreferenceValues initial) : values_(std::move(initial)) {}

std::optional<Json> InMemoryPreferencesDomain::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

// Cannot fail: storing replaces an earlier value, and removing an absent key does nothing. No
// listener is told.
std::expected<void, FileError> InMemoryPreferencesDomain::setValue(std::string_view key, std::optional<Json> value) {
    std::lock_guard lock(mutex_);
    if (value) values_.insert_or_assign(std::string(key), std::move(*value));
    else if (const auto found = values_.find(key); found != values_.end()) values_.erase(found);
    return {};
}

Cancellable InMemoryPreferencesDomain::subscribe(Listener listener) { return listeners_.add(std::move(listener)); }

void InMemoryPreferencesDomain::changeFromOutside(std::string_view key, std::optional<Json> value) {
    (void)setValue(key, std::move(value));
    // setValue has released the mutex by now, so a listener may read the domain again without
    // deadlock. An equal value is told as well.
    listeners_.tell({std::string(key)});
}

PreferenceValues InMemoryPreferencesDomain::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

} // namespace mirelund::platform
