/*
 * Answers identity look-ups from a table that `set` fills, under one mutex. The key is the pid
 * with its version, so a reused pid under a new version is a different process and finds nothing.
 */
#include "Platform/Testing/MappedAppIdentity.h"

namespace mirelund::platform::testing {

void MappedAppIdentity::set(pid_t pid, std::uint32_t pidVersion, SigningIdentity identity) {
    const std::scoped_lock lock(mutex_);
    identities_[{pid, pidVersion}] = std::move(identity);
}

std::optional<SigningIdentity> MappedAppIdentity::identityOf(const ProcessToken& token) const {
    // Counted before the search, so misses count too; atomic because `lookUps` reads it without
    // the mutex.
    ++lookUps_;
    const std::scoped_lock lock(mutex_);
    const auto found = identities_.find({token.pid(), token.pidVersion()});
    if (found == identities_.end()) return std::nullopt;
    return found->second;
}

ProcessToken MappedAppIdentity::token(pid_t pid, std::uint32_t pidVersion) {
    ProcessToken made;
    made.words[ProcessToken::pidWord] = static_cast<std::uint32_t>(pid);
    made.words[ProcessToken::pidVersionWord] = pidVersion;
    return made;
}

} // namespace mirelund::platform::testing
