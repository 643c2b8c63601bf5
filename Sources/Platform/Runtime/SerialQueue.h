#pragma once

#include "Platform/Runtime/Cancellable.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace mirelund::platform {

using Duration = std::chrono::nanoseconds;
using Work = std::move_only_function<void()>;

enum class TimerStrictness { flexible, strict };

// How much later than its deadline a timer may fire, so that wake-ups can be batched; a strict timer may not
// be moved at all. Linux has no per-timer slack, so live timers fire at their deadline whatever the leeway: a
// leeway permits lateness, it never causes it. The test clock reports it, so tests can check what was asked.
struct Leeway {
    Duration amount{0};
    TimerStrictness strictness = TimerStrictness::flexible;

    [[nodiscard]] static constexpr Leeway strict() { return {Duration{0}, TimerStrictness::strict}; }
    [[nodiscard]] static constexpr Leeway upTo(Duration amount) { return {amount, TimerStrictness::flexible}; }

    bool operator==(const Leeway&) const = default;
};

// When a timer fires: first `delay` from now (a negative delay counts as none), then every `interval` after
// that first deadline if an interval is given (a non-positive one fires once). Firings missed while the queue
// was busy are not made up; the next comes at the next whole interval. Timers count on a monotonic clock that
// stands still while the machine is suspended.
struct TimerSpec {
    Duration delay{0};
    std::optional<Duration> interval;
    Leeway leeway;

    bool operator==(const TimerSpec&) const = default;
};

// Why a descriptor could not be watched: the call that refused it and its errno.
struct WatchError {
    std::string call;
    int errorNumber = 0;

    [[nodiscard]] std::string describe() const;
    bool operator==(const WatchError&) const = default;
};

// Runs work one item at a time, in posting order, whatever thread posts it. Items never overlap, and
// everything an item wrote is visible to the next. Timer firings and descriptor events run as items of the
// queue too. Work still pending when the queue is destroyed is dropped, not run. Work must not throw.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;
    virtual void post(Work work) = 0;
    // Arms a timer that runs `work` on this queue at each firing, until the handle cancels it.
    [[nodiscard]] virtual Cancellable schedule(const TimerSpec& timer, Work work) = 0;
    // Runs `onReadable` on this queue whenever `descriptor` has something to read, until the handle cancels
    // it; `onReadable` should read what is there, or it runs again at once. The descriptor stays the
    // caller's: it is never closed here, and must outlive the watch. Regular files and folders are refused,
    // as the kernel cannot wait on them.
    [[nodiscard]] virtual std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) = 0;
    // The same for room to write: runs `onWritable` whenever `descriptor` can take more bytes. A descriptor is
    // writable nearly always, so the owner arms the watch only while it has bytes the kernel refused, and
    // cancels it once they are written, or it runs again at once.
    [[nodiscard]] virtual std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) = 0;
    // For an owner that reads `descriptor` dry: runs `onArrival` on this queue when bytes arrive, and need not
    // run it again for bytes that were there when it last ran, if it then read until the kernel gave fewer
    // bytes than it asked for; an owner that stops reading before that posts itself the rest. So a queue can
    // spare re-arming the watch after each run. A queue that cannot tell arrivals from readiness watches
    // readiness, as `watchReadable` does, which such an owner handles too.
    [[nodiscard]] virtual std::expected<Cancellable, WatchError> watchArrivals(int descriptor, Work onArrival) {
        return watchReadable(descriptor, std::move(onArrival));
    }
    // True only inside work that this queue is running.
    [[nodiscard]] virtual bool isCurrent() const = 0;

    // Runs `work` once, `delay` from now.
    [[nodiscard]] Cancellable postAfter(Duration delay, Work work) {
        return schedule(TimerSpec{delay, std::nullopt, {}}, std::move(work));
    }
};

} // namespace mirelund::platform
