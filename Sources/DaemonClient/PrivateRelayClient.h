#pragma once

#include "DaemonClient/Unimplemented.h"
#include "Platform/Dependencies/DependencyValues.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace mirelund::app {

// Private Relay's state for the current user, as read from the system's network-service-proxy preferences:
// `active` (status 1), `standingDown` (status 5), any other status number as read, or `unreadable` when the
// file is missing, cannot be read or is not of the expected form.
struct PrivateRelayStatus {
    enum class Kind { active, standingDown, unreadable, other };

    Kind kind = Kind::unreadable;
    std::int64_t number = 0; // the system's status number, only for other

    [[nodiscard]] static PrivateRelayStatus of(Kind kind) { return {kind, 0}; }
    [[nodiscard]] static PrivateRelayStatus other(std::int64_t number) { return {Kind::other, number}; }
    // Only a running relay carries Safari's name lookups past the hosts-file block.
    [[nodiscard]] bool hidesSafariFromBlocking() const { return kind == Kind::active; }

    bool operator==(const PrivateRelayStatus&) const = default;
};

// The reading rules. The file is read as plain nested property-list data: its "NSPServiceStatusManagerInfo"
// entry holds the bytes of a second property list, whose "$objects" array holds the status dictionary; no
// class is unarchived and no object reference followed. Nothing here ever changes Private Relay.
namespace PrivateRelay {

// The current user's "Library/Preferences/com.apple.networkserviceproxy.plist" under `home`. Linux has no
// Private Relay and no such file, so the live reading is `unreadable`; the path is followed all the same.
[[nodiscard]] std::filesystem::path preferencesURL(const std::filesystem::path& home);
// The home of the current user, from $HOME (or the password database); empty when there is none.
[[nodiscard]] std::filesystem::path currentHome();
// Never fails: every failure is `unreadable`.
[[nodiscard]] PrivateRelayStatus status(std::span<const std::byte> preferences);
// Reads the whole file afresh.
[[nodiscard]] PrivateRelayStatus current(const std::filesystem::path& file);

} // namespace PrivateRelay

// Reads the private relay's state now, synchronously, from any thread; the live form reads the file afresh on
// every call and caches nothing.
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
