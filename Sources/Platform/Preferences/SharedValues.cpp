/*
 * Carries changes to the observers of shared values. A domain change reloads the storages made for
 * its keys, and a storage whose value differs then tells its observers on the main queue.
 */
#include "Platform/Preferences/SharedValues.h"

#include <cstdlib>
#include <vector>

namespace mirelund::platform {

void SharedStorageBase::changed() {
    if (mainQueue_.isCurrent()) {
        source_.changed();
        return;
    }
    // Held weakly, so a storage freed before the item runs is simply skipped.
    mainQueue_.post([weak = weak_from_this()] {
        if (auto storage = weak.lock()) storage->source_.changed();
    });
}

SharedValues::SharedValues(PreferencesDomain& domain, SerialQueue& mainQueue, Logger log)
    : domain_(domain), mainQueue_(mainQueue), log_(std::move(log)) {
    subscription_ = domain_.subscribe([this](const std::vector<std::string>& keys) { domainChanged(keys); });
}

SharedValues::~SharedValues() { subscription_.cancel(); }

void SharedValues::domainChanged(const std::vector<std::string>& keys) {
    std::vector<std::shared_ptr<SharedStorageBase>> changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& key : keys)
            if (auto found = preferences_.find(key); found != preferences_.end()) changed.push_back(found->second);
    }
    // Reloading reads the domain and may run observers, which may ask for a storage and so need
    // `mutex_`; it is released first.
    for (const auto& storage : changed) storage->reload();
}

void SharedValues::declaredTwice(std::string_view name) const {
    log_.fault("the shared value \"" + std::string(name) + "\" is declared with two types");
    std::abort();
}

} // namespace mirelund::platform
