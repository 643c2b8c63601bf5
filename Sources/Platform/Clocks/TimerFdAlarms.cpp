#include "Platform/Clocks/TimerFdAlarms.h"

#include "Platform/Clocks/ArmedWait.h"
#include "Platform/Runtime/UniqueFd.h"

#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace mirelund::platform {
namespace {

// How a timer descriptor answered a read: its expirations, or the errno (ECANCELED after a clock set).
using Expirations = std::expected<std::uint64_t, int>;

// Far enough ahead never to fire, and within what the kernel takes: a timer that is there only to hear the
// clock being set.
constexpr WallTime kNever{std::chrono::seconds(9'000'000'000)}; // in 2255

[[nodiscard]] itimerspec once(Duration at) {
    // A zero value would disarm the timer instead of firing it.
    at = std::max(at, Duration(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at);
    return {{0, 0}, {static_cast<time_t>(seconds.count()), static_cast<long>((at - seconds).count())}};
}

// Owns the descriptor and its watch; disarming stops the watch before the descriptor closes.
class ArmedTimer final : public Disarmable {
public:
    ArmedTimer(UniqueFd fd, Cancellable watch) : fd_(std::move(fd)), watch_(std::move(watch)) {}
    void disarm() noexcept override {
        watch_.cancel();
        fd_.reset();
    }

private:
    UniqueFd fd_;
    Cancellable watch_;
};

// Arms a timer on `clock` and calls `onRead` on the queue with each answer of the descriptor that is no
// spurious wake-up, until disarmed. With `rearmWhenCancelled` a timer cancelled by a clock set is set again.
template <typename OnRead>
[[nodiscard]] std::expected<Cancellable, WatchError> armTimer(SerialQueue& queue, clockid_t clock, int flags,
                                                              const itimerspec& value, bool rearmWhenCancelled,
                                                              OnRead onRead) {
    UniqueFd fd(::timerfd_create(clock, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd) return std::unexpected(WatchError{"timerfd_create", errno});
    if (::timerfd_settime(fd.get(), flags, &value, nullptr) != 0)
        return std::unexpected(WatchError{"timerfd_settime", errno});
    const int descriptor = fd.get();
    auto watch = queue.watchReadable(
        descriptor, [descriptor, flags, value, rearmWhenCancelled, onRead = std::move(onRead)]() mutable {
            std::uint64_t count = 0;
            const auto got = ::read(descriptor, &count, sizeof count);
            if (got < 0 && errno == EAGAIN) return;
            const Expirations answer = got < 0 ? Expirations(std::unexpected(errno)) : Expirations(count);
            // Set again before telling, so that a set during the telling is heard too.
            if (rearmWhenCancelled && !answer) (void)::timerfd_settime(descriptor, flags, &value, nullptr);
            onRead(answer);
        });
    if (!watch) return std::unexpected(watch.error());
    return Cancellable(std::make_shared<ArmedTimer>(std::move(fd), std::move(*watch)));
}

constexpr int kCancelledBySet = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;

} // namespace

boost::asio::awaitable<AlarmWake> TimerFdAlarms::waitUntil(WallTime moment) {
    return detail::armedWait<AlarmWake>([&queue = queue_, moment](auto settle) {
        return armTimer(queue, CLOCK_REALTIME, kCancelledBySet, once(moment.time_since_epoch()), false,
                        [settle = std::move(settle)](const Expirations& answer) mutable {
                            settle(answer ? AlarmWake::reached : AlarmWake::clockChanged);
                        });
    });
}

boost::asio::awaitable<void> TimerFdAlarms::sleep(Duration length) {
    return detail::armedWait<>([&queue = queue_, length](auto settle) {
        return armTimer(queue, CLOCK_BOOTTIME, 0, once(length), false,
                        [settle = std::move(settle)](const Expirations&) mutable { settle(); });
    });
}

std::expected<Cancellable, WatchError> TimerFdAlarms::observeClockChanges(std::function<void()> onChange) {
    return armTimer(queue_, CLOCK_REALTIME, kCancelledBySet, once(kNever.time_since_epoch()), true,
                    [onChange = std::move(onChange)](const Expirations& answer) {
                        if (!answer && answer.error() == ECANCELED) onChange();
                    });
}

} // namespace mirelund::platform
