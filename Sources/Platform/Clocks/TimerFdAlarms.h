#pragma once

#include "Platform/Clocks/Alarms.h"

namespace mirelund::platform {

// The system's alarms, each a timer descriptor watched on the queue: a moment is an absolute timer on the
// real-time clock that the kernel cancels when the clock is set (and at each wake from suspend); a length is a
// timer on the boot clock, which counts through suspend. The queue must outlive every wait.
class TimerFdAlarms final : public Alarms {
public:
    explicit TimerFdAlarms(SerialQueue& queue) : queue_(queue) {}

    [[nodiscard]] boost::asio::awaitable<AlarmWake> waitUntil(WallTime moment) override;
    [[nodiscard]] boost::asio::awaitable<void> sleep(Duration length) override;
    [[nodiscard]] std::expected<Cancellable, WatchError> observeClockChanges(std::function<void()> onChange) override;

private:
    SerialQueue& queue_;
};

} // namespace mirelund::platform
