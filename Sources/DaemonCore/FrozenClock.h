#pragma once

#include "MirelundCore/TimeSource.h"

#include <string>

namespace mirelund::daemon {

// A clock stopped at one reading, so that a step taking several decisions sees one single moment.
class FrozenClock final : public TimeSource {
public:
    FrozenClock(Date wallClock, Date bootTime, double continuous, std::string bootID)
        : wallClock_(wallClock), bootTime_(bootTime), continuous_(continuous), bootID_(std::move(bootID)) {}

    // One reading of `source`: wall clock, boot time, monotonic clock and boot identifier, in that order.
    [[nodiscard]] static FrozenClock reading(const TimeSource& source) {
        const Date wallClock = source.wallClock();
        const Date bootTime = source.bootTime();
        const double continuous = source.continuous();
        return FrozenClock(wallClock, bootTime, continuous, source.bootID());
    }

    [[nodiscard]] Date wallClock() const override { return wallClock_; }
    [[nodiscard]] Date bootTime() const override { return bootTime_; }
    [[nodiscard]] std::string bootID() const override { return bootID_; }
    [[nodiscard]] double continuous() const override { return continuous_; }

private:
    Date wallClock_;
    Date bootTime_;
    double continuous_;
    std::string bootID_;
};

} // namespace mirelund::daemon
