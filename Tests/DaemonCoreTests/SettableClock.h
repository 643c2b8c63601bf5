#pragma once

#include "MirelundCore/TimeSource.h"

#include <string>

namespace mirelund::daemon::testing {

// A time source that stands still until the test moves it: time passing, the wall clock being set, and the
// machine restarting.
class SettableClock final : public TimeSource {
public:
    SettableClock(Date wallClock, double continuous = 1'000, std::string bootID = "BOOT-A")
        : wallClock_(wallClock), bootTime_(wallClock - continuous), continuous_(continuous),
          bootID_(std::move(bootID)) {}

    [[nodiscard]] Date wallClock() const override { return wallClock_; }
    [[nodiscard]] Date bootTime() const override { return bootTime_; }
    [[nodiscard]] std::string bootID() const override { return bootID_; }
    [[nodiscard]] double continuous() const override { return continuous_; }

    // Time passes, by the wall clock and the monotonic clock alike (sleep included).
    void advance(double seconds) {
        wallClock_ = wallClock_ + seconds;
        continuous_ += seconds;
    }
    // The wall clock is set; the monotonic clock does not notice.
    void setWallClock(Date wallClock) { wallClock_ = wallClock; }
    // The machine was off for `offFor` seconds and booted again `upFor` seconds ago.
    void reboot(double offFor, std::string bootID, double upFor = 30) {
        wallClock_ = wallClock_ + offFor + upFor;
        continuous_ = upFor;
        bootTime_ = wallClock_ - upFor;
        bootID_ = std::move(bootID);
    }

private:
    Date wallClock_;
    Date bootTime_;
    double continuous_;
    std::string bootID_;
};

} // namespace mirelund::daemon::testing
