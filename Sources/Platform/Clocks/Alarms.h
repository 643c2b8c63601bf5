#pragma once

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <functional>

namespace mirelund::platform {

// A moment on the wall clock, as nanoseconds since 1970-01-01 00:00:00 UTC.
using WallTime = std::chrono::sys_time<Duration>;

// How a wait for a wall-clock moment ended: the moment came, or the wall clock jumped before it did.
enum class AlarmWake { reached, clockChanged };

// Waits that hold across suspend and clock changes, where a queue's timers do not: those count on a monotonic
// clock that stands still while the machine sleeps, so a wait of an hour begun before a suspend ends an hour of
// waking time later.
//
// Each form is bound to one serial queue; the tasks that await it must run on that queue. A wait ends at once
// with `boost::asio::error::operation_aborted` when its task is cancelled, and disarms what it armed. When the
// system cannot give a timer (no descriptor left), the wait fails with the system's error.
class Alarms {
public:
    virtual ~Alarms() = default;

    // Waits until the wall clock reads `moment`, however long the machine sleeps on the way: a moment passed in
    // suspend is reached at the wake. The wall clock being set ends the wait as `clockChanged`, and so does the
    // wake from a suspend, which the kernel treats as a set; the caller reads the clock and waits again if the
    // moment is still ahead. A moment already past is reached at once.
    [[nodiscard]] virtual boost::asio::awaitable<AlarmWake> waitUntil(WallTime moment) = 0;
    // Waits `length` (none if not positive), counting the time the machine spends suspended.
    [[nodiscard]] virtual boost::asio::awaitable<void> sleep(Duration length) = 0;
    // Calls `onChange` on the queue each time the wall clock is set, and after each wake from suspend, until
    // the handle is dropped: the moments that end a `waitUntil` early. A plan made against the wall clock is
    // made again. Fails, calling nothing ever, when the system gives no timer.
    [[nodiscard]] virtual std::expected<Cancellable, WatchError>
    observeClockChanges(std::function<void()> onChange) = 0;
};

} // namespace mirelund::platform
