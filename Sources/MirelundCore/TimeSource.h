#pragma once

#include "MirelundCore/Date.h"

#include <string>

namespace mirelund {

// The four values of a clock reading, so that whatever counts session time can run against a substitute
// clock. Reads never fail: a value that cannot be had comes back as its sentinel (see Tick).
class TimeSource {
public:
    virtual ~TimeSource() = default;

    // Now, by the wall clock.
    [[nodiscard]] virtual Date wallClock() const = 0;
    // When the system booted; Date::distantPast() when it cannot be read.
    [[nodiscard]] virtual Date bootTime() const = 0;
    // The boot-session identifier; empty when it cannot be read.
    [[nodiscard]] virtual std::string bootID() const = 0;
    // Seconds on a monotonic clock that keeps counting through sleep, from an origin fixed at boot.
    [[nodiscard]] virtual double continuous() const = 0;
};

} // namespace mirelund
