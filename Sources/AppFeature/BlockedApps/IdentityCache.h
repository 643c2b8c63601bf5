#pragma once

// The code identity of each running application, read once per process: keyed by pid and the process's start
// time, so a pid reused by a later process never finds the earlier one's identity. An entry may record that a
// process has no identity, so it is not examined again. Entries go only when their process quits; there is no
// size bound beyond the user's own processes.

#include "Platform/AppIdentity/AppIdentitySource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace mirelund::app {

struct IdentityCache {
    struct Key {
        std::int32_t pid = 0;
        // The process's start time, in clock ticks since boot; absent when it could not be read.
        std::optional<std::uint64_t> launchDate;

        auto operator<=>(const Key&) const = default;
    };

    std::map<Key, std::optional<platform::SigningIdentity>> entries;

    void forget(std::int32_t pid) { std::erase_if(entries, [pid](const auto& entry) { return entry.first.pid == pid; }); }
};

} // namespace mirelund::app
