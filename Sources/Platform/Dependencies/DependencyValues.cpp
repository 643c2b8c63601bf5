/*
 * Keeps one value per key in a core that all copies of the registry share, guarded by its mutex. A
 * release is final: the flag and the emptied map change under one lock, so a maker still running
 * then gets its value back unkept.
 */
#include "Platform/Dependencies/DependencyValues.h"

#include <cstdlib>

namespace mirelund::platform {

DependencyValues::DependencyValues(Settings settings)
    : core_(std::make_shared<Core>(settings.context, settings.mainQueue, settings.main,
                                   std::move(settings.reportIssue))) {}

std::optional<std::any> DependencyValues::Core::kept(std::type_index key) const {
    std::lock_guard lock(mutex);
    if (auto found = values.find(key); found != values.end()) return found->second;
    return std::nullopt;
}

std::any DependencyValues::Core::keep(std::type_index key, std::any value) {
    std::lock_guard lock(mutex);
    if (released) return value;
    // If another thread stored this key first, its value stays and is returned.
    return values.try_emplace(key, std::move(value)).first->second;
}

void DependencyValues::release() const {
    // Declared outside the locked block, so the values are destroyed after the unlock.
    std::map<std::type_index, std::any> freed;
    {
        std::lock_guard lock(core_->mutex);
        core_->released = true;
        freed.swap(core_->values);
    }
}

void DependencyValues::requireMainQueue() const {
    if (core_->mainQueue.isCurrent()) return;
    core_->reportIssue("A shared model was first read off the main queue.");
    std::abort();
}

} // namespace mirelund::platform
