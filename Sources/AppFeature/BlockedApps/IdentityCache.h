#pragma once

// The code identity of each running application, and the name a person knows it by, read once per process:
// keyed by pid and the process's start time, so a pid reused by a later process never finds the earlier one's
// identity. An entry may record that a process has no identity, so it is not examined again. Entries go only when their process quits; there is no
// size bound beyond the user's own processes.

#include "Platform/AppIdentity/AppIdentitySource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace mirelund::app {

struct IdentityCache {
    struct Key {
        std::int32_t pid = 0;
        // The process's start time, in clock ticks since boot; absent when it could not be read.
        std::optional<std::uint64_t> launchDate;

        auto operator<=>(const Key&) const = default;
    };

    struct App {
        platform::SigningIdentity identity;
        // Its installed app's name; absent when no installed app has the identity.
        std::optional<std::string> name;

        bool operator==(const App&) const = default;
    };

    std::map<Key, std::optional<App>> entries;

    void forget(std::int32_t pid) {
        std::erase_if(entries, [pid](const auto& entry) { return entry.first.pid == pid; });
    }
};

} // namespace mirelund::app
