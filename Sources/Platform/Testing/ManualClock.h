#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <memory>
#include <string>
#include <vector>

namespace mirelund::platform::testing {

// A timer armed on a queue of a ManualClock, as a test sees it.
struct PendingTimer {
    std::string label;                // of the queue it fires on
    Duration deadline;                // of its next firing, on the clock's time
    std::optional<Duration> interval; // absent for a one-shot timer
    Leeway leeway;

    bool operator==(const PendingTimer&) const = default;
};

// A virtual clock and the serial queues that run on it, so that tests check timings without waiting. Nothing
// runs by itself: `advance` moves time forward and runs, on the calling thread, every item, timer firing and
// descriptor event that falls due, in order of due time and then of posting or arming. Timers fire exactly
// at their deadline, whatever their leeway. The queues keep the live queues' promises: one item at a time,
// posting order, cancelled work never runs, pending work is dropped when its queue is destroyed, and a
// handle may outlive its queue and the clock. Time starts at zero.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    [[nodiscard]] std::unique_ptr<SerialQueue> makeQueue(std::string label);

    [[nodiscard]] Duration now() const;
    // Moves time forward by `by` (a negative amount counts as none) and runs what falls due on the way,
    // including work that that work posts or arms. Must not be called from work the clock is running.
    void advance(Duration by);
    // Runs what is due now, without moving time.
    void runReady() { advance(Duration::zero()); }

    // Every armed timer, soonest first.
    [[nodiscard]] std::vector<PendingTimer> pendingTimers() const;

    // Shared with the queues made here; opaque to tests.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform::testing
