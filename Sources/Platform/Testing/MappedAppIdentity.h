#pragma once

#include "Platform/AppIdentity/AppIdentitySource.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace mirelund::platform::testing {

// Names the processes a test gave it, by pid and pid version; every other token has no identity. Counts the
// look-ups, so that a test can tell a cached answer from a fresh one.
class MappedAppIdentity final : public AppIdentitySource {
public:
    void set(pid_t pid, std::uint32_t pidVersion, SigningIdentity identity);
    [[nodiscard]] std::optional<SigningIdentity> identityOf(const ProcessToken& token) const override;
    [[nodiscard]] int lookUps() const { return lookUps_.load(); }

    // A token for a process that need not exist: its pid and pid version set, the other words zero.
    [[nodiscard]] static ProcessToken token(pid_t pid, std::uint32_t pidVersion);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<pid_t, std::uint32_t>, SigningIdentity> identities_;
    mutable std::atomic<int> lookUps_{0};
};

} // namespace mirelund::platform::testing
