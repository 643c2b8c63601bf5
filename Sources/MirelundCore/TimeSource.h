#pragma once

#include "MirelundCore/Date.h"

#include <string>

namespace mirelund {

// A clock: the four values a clock reading is made of, read on demand. Reads never fail; a boot time that
// cannot be read is Date::distantPast() and a boot identifier that cannot be read is empty.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    [[nodiscard]] virtual Date wallClock() const = 0;
    [[nodiscard]] virtual Date bootTime() const = 0;
    [[nodiscard]] virtual std::string bootID() const = 0;
    // Seconds on a monotonic clock that keeps counting through sleep, from an origin fixed at boot.
    [[nodiscard]] virtual double continuous() const = 0;
};

} // namespace mirelund
