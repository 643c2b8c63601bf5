/*
 * Keeps a capped set of addresses tagged with the session they belong to, under one mutex.
 */
#include "DaemonCore/BreakAddresses.h"

namespace mirelund::daemon {

void BreakAddresses::insert(const std::set<std::string>& addresses, const Uuid& session) {
    const std::lock_guard lock(mutex_);
    if (session_ != session) {
        session_ = session;
        addresses_.clear();
    }
    for (const auto& address : addresses) {
        // With 4095 addresses held, one new address still fits; the loop then stops and the rest
        // are dropped.
        if (addresses_.size() >= cap) break;
        addresses_.insert(address);
    }
}

std::set<std::string> BreakAddresses::addresses(const Uuid& session) const {
    const std::lock_guard lock(mutex_);
    if (session_ != session) return {};
    return addresses_;
}

void BreakAddresses::clear() {
    const std::lock_guard lock(mutex_);
    session_.reset();
    addresses_.clear();
}

} // namespace mirelund::daemon
