#pragma once

#include "Platform/Clocks/Alarms.h"
#include "Platform/Runtime/SerialQueue.h"

#include <functional>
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
//
// Beside that monotonic time it keeps the two clocks the alarms count on: a boot clock, which equals it until
// a suspension, and a wall clock, which starts at `wallStart`. `suspend` moves both while the monotonic time,
// and every queue timer with it, stands still; `setWallClock` moves the wall clock alone. The alarms of
// `makeAlarms` behave as the system's do: both end every pending `waitUntil` as `clockChanged` and tell the
// clock-change observers.
class ManualClock {
public:
    explicit ManualClock(WallTime wallStart = WallTime{});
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

    // Every armed timer, soonest first, alarms included at the monotonic time they would fire.
    [[nodiscard]] std::vector<PendingTimer> pendingTimers() const;

    [[nodiscard]] WallTime wallClock() const;
    [[nodiscard]] Duration bootClock() const;
    // The machine sleeps for `asleep` (a negative amount counts as none) and wakes: what falls due on the boot or
    // the wall clock on the way runs at the wake, in order of due time. Same calling rule as `advance`.
    void suspend(Duration asleep);
    // Sets the wall clock, forward or back, and runs what that ends. Same calling rule as `advance`.
    void setWallClock(WallTime to);
    // Alarms whose waits and notices run on `queue`, which must be one of this clock's.
    [[nodiscard]] std::shared_ptr<Alarms> makeAlarms(SerialQueue& queue);

    // Shared with the queues made here; opaque to tests.
    struct State;

private:
    // Moves the boot or wall clock as `move` says, ends what a jump of the wall clock ends, and runs what is due.
    void jump(const std::function<void(State&)>& move);

    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform::testing
