#include "MirelundCore/Keeper.h"

#include <algorithm>
#include <cmath>

namespace mirelund::Keeper {

void Backoff::opened(Date now) { lastOpen_ = now; }

void Backoff::ended(Date now) {
    if (!lastOpen_) return;
    quickExits_ = now - *lastOpen_ < cleanRun ? quickExits_ + 1 : 0;
    lastExit_ = now;
}

void Backoff::running(Date now) {
    if (lastOpen_ && now - *lastOpen_ >= cleanRun) quickExits_ = 0;
}

double Backoff::delay() const {
    if (quickExits_ == 0) return 0;
    // Past 2^9 the cap holds anyway; stopping there keeps the power finite for any count.
    return std::min(std::ldexp(1.0, static_cast<int>(std::min<std::int64_t>(quickExits_, 9))), longest);
}

bool Backoff::allowsOpening(Date now) const {
    if (!lastExit_ || quickExits_ <= 0) return true;
    return now - *lastExit_ >= delay();
}

Step step(const Facts& facts) {
    if (!facts.markerExists) return Step::exit;
    if (facts.mirelundRunning) return Step::watch;
    // A power-off mark dated after now is no mark: the user can write any date into it.
    const auto& powerOff = facts.poweringOffSince;
    const bool poweringOff = powerOff && *powerOff >= facts.keeperStartedAt && *powerOff <= facts.now &&
                             facts.now - *powerOff < powerOffWait;
    if (poweringOff) return Step::wait;
    if (facts.updatingSince && facts.now - *facts.updatingSince < updateWait) return Step::wait;
    if (!facts.backoff.allowsOpening(facts.now)) return Step::wait;
    return Step::open;
}

} // namespace mirelund::Keeper
