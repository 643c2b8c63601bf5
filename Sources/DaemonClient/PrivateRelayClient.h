#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <cstdint>
#include <functional>

namespace mirelund::app {

// The state of the system's private relay, which would carry a browser's traffic past the content filter.
struct PrivateRelayStatus {
    enum class Kind { active, standingDown, unreadable, other };

    Kind kind = Kind::unreadable;
    std::int64_t number = 0; // the system's status number, only for other

    bool operator==(const PrivateRelayStatus&) const = default;
};

// Reads the private relay's state now, synchronously, from any thread. This system has no private relay and
// no file that holds its state, so the live form answers `unreadable`, as it does wherever that file cannot be
// read; the Private Relay monitor then shows nothing more definite than it knows.
struct PrivateRelayClient {
    std::function<PrivateRelayStatus()> status;

    [[nodiscard]] static PrivateRelayClient live();
    // Reports itself unimplemented, then answers `unreadable`.
    [[nodiscard]] static PrivateRelayClient unimplemented(IssueReporter reportIssue);
    // `unreadable`, quietly.
    [[nodiscard]] static PrivateRelayClient test();

    using Value = PrivateRelayClient;
    [[nodiscard]] static PrivateRelayClient liveValue(const platform::DependencyValues&) { return live(); }
    [[nodiscard]] static PrivateRelayClient testValue(const platform::DependencyValues&) { return test(); }
};
inline constexpr platform::Dependency<PrivateRelayClient> privateRelay;

} // namespace mirelund::app
