/*
 * Answers which app is behind an audit token, from memory where it can and otherwise through
 * `read`. The lock covers the memory and `generation_`, which `resolve` notes before reading and
 * compares before storing.
 */
#include "FilterService/LiveFlowIdentity.h"

namespace mirelund::filter {

AppIdentityAnswer LiveFlowIdentity::resolve(std::span<const std::byte> token) {
    const auto key = AuditToken::fromBytes(token);
    if (!key) return AppIdentityAnswer::never();
    std::uint64_t generation = 0;
    {
        const std::scoped_lock lock(mutex_);
        if (auto known = cache_.get(*key)) return std::move(*known);
        generation = generation_;
    }
    auto answer = read(token);
    const std::scoped_lock lock(mutex_);
    // If `forgetAll` raised the generation during the read, say from 3 to 4, the answer still goes
    // to this caller but is not stored, since it may describe apps as they were before the change.
    if (generation == generation_) cache_.set(*key, answer);
    return answer;
}

bool LiveFlowIdentity::remembers(std::span<const std::byte> token) {
    const auto key = AuditToken::fromBytes(token);
    // `resolve` answers a malformed token without reading the source, so it counts as remembered.
    if (!key) return true;
    const std::scoped_lock lock(mutex_);
    return cache_.get(*key).has_value();
}

void LiveFlowIdentity::forgetAll() {
    const std::scoped_lock lock(mutex_);
    cache_ = BoundedMemory<AuditToken, AppIdentityAnswer>(cacheCapacity);
    ++generation_;
}

bool LiveFlowIdentity::stillRuns(const platform::ProcessToken& token) {
    const auto version = platform::currentPidVersion(token.pid());
    return version && *version == token.pidVersion();
}

AppIdentityAnswer LiveFlowIdentity::read(std::span<const std::byte> token) const {
    const auto parsed = platform::ProcessToken::fromBytes(token);
    if (!parsed) return AppIdentityAnswer::never();
    auto identity = source_.identityOf(*parsed);
    if (!identity) return runs_(*parsed) ? AppIdentityAnswer::noApp() : AppIdentityAnswer::never();
    return AppIdentityAnswer::known(ResolvedApp{std::move(identity->identifier), std::move(identity->team)});
}

} // namespace mirelund::filter
