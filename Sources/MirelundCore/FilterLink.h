#pragma once

#include "MirelundCore/FilterPresence.h"
#include "MirelundCore/Uuid.h"

#include <functional>

namespace mirelund {

// Everything of the filter the session coordinator can reach. Each operation may be called from any thread and
// none may take the daemon's mutation lock: the coordinator calls `answeredLastRing` and `hasEnforced` while
// holding it, `ring` after releasing it, and `ask` (the only one that waits) before taking it. Only `ask` and
// `ring` ring the filter's doorbell, so no ring happens under the mutation lock.
struct FilterLink {
    // Rings and waits a bounded time for the filter's answer; gives what the reports say after the wait.
    std::function<FilterAnswer()> ask;
    // Whether a report that supports app rules arrived since the previous ring; then marks a new ring, so the
    // next call asks about it. Never waits and never rings: the caller rings through `ring` once it has let go
    // of the mutation lock.
    std::function<bool()> answeredLastRing;
    // Whether the filter has reported enforcing that session's app rules. Never waits.
    std::function<bool(const Uuid& sessionID)> hasEnforced;
    // Starts a new exchange: marks the ring and rings the filter's doorbell. Never waits.
    std::function<void()> ring;

    // A filter that is always there and always capable.
    [[nodiscard]] static FilterLink present();
};

} // namespace mirelund
