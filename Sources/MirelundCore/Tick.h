#pragma once

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Date.h"

#include <string>

namespace mirelund {

// One clock reading: four values read together, so that session time can be counted across clock changes,
// sleep and restarts. `continuous` is comparable only between readings of the same boot.
struct Tick {
    Date wallClock;
    // When the system booted; Date::distantPast() when it could not be read.
    Date bootTime;
    // Seconds on a monotonic clock that keeps counting through sleep, from an origin fixed at boot.
    double continuous = 0;
    // The boot-session identifier; empty when it could not be read.
    std::string bootID;

    bool operator==(const Tick&) const = default;
};

MIRELUND_JSON_CODEC(Tick);

} // namespace mirelund
