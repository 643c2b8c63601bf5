#pragma once

#include "DaemonCore/RequestQuiet.h"
#include "MirelundCore/SessionLimits.h"

namespace mirelund::daemon::HandoverPolicy {

// How long no request must have come before the daemon hands over to a replacement, so that it does not cut
// a client off in the middle of a call.
inline constexpr double quietPeriod = HandoverTiming::quietPeriod;

// What is at the daemon's own path.
enum class Replacement {
    // The file the daemon was started from, or the start identity is unknown.
    sameFile,
    // Nothing readable.
    missing,
    // A different file that does not satisfy the daemon's requirement.
    unvalidated,
    // A different file that satisfies it.
    validated,
};

// Whether handing over interrupts no client: the daemon has been quiet long enough, or no client can reach it
// anyway because it no longer satisfies the requirement its clients pin.
[[nodiscard]] bool nothingToInterrupt(RequestQuiet sinceLastRequest, bool stillServable);

// Whether the daemon hands over now: a validated replacement, no stuck block, and nothing to interrupt.
[[nodiscard]] bool shouldRetire(Replacement replacement, bool isStuck, RequestQuiet sinceLastRequest,
                                bool stillServable);

} // namespace mirelund::daemon::HandoverPolicy
