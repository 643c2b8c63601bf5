/*
 * Drives an sd-bus connection from a serial queue. `open` connects and watches the socket; input,
 * writable space or a due timeout then leads to `dispatch`, which processes messages until none is
 * left and ends in `serve`. `serve` asks sd-bus what it waits for next and adjusts the write watch
 * and the timer to match. An error in either goes to `fail`, which stops everything for good.
 */
#include "Platform/Tray/QueuedBus.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <time.h>

#include <cstring>

namespace mirelund::platform {
namespace {

BusError busError(std::string step, int code) { return {std::move(step), std::strerror(code < 0 ? -code : code)}; }

// sd-bus gives its deadlines as absolute CLOCK_MONOTONIC microseconds, so they must be compared
// with this same clock.
std::uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
}

} // namespace

std::expected<std::unique_ptr<QueuedBus>, BusError> QueuedBus::open(SerialQueue& queue, const std::string& address,
                                                                    std::move_only_function<void(BusError)> lost) {
    sd_bus* bus = nullptr;
    int result = 0;
    if (address.empty()) {
        if ((result = sd_bus_open_user(&bus)) < 0) return std::unexpected(busError("open the session bus", result));
    } else if ((result = sd_bus_new(&bus)) < 0 || (result = sd_bus_set_address(bus, address.c_str())) < 0 ||
               (result = sd_bus_set_bus_client(bus, 1)) < 0 || (result = sd_bus_start(bus)) < 0) {
        // Also reached when sd_bus_new itself failed; unref accepts the null bus.
        sd_bus_unref(bus);
        return std::unexpected(busError("open the session bus", result));
    }
    sd_bus_set_method_call_timeout(bus, std::chrono::microseconds(callTimeout).count());
    // The object owns the bus from here, so the early returns below close it through the
    // destructor.
    std::unique_ptr<QueuedBus> served(new QueuedBus(queue, bus, std::move(lost)));
    if ((served->descriptor_ = sd_bus_get_fd(bus)) < 0) {
        return std::unexpected(busError("get the bus's socket", served->descriptor_));
    }
    auto watch = queue.watchReadable(served->descriptor_, [raw = served.get()] { raw->dispatch(); });
    if (!watch) return std::unexpected(BusError{"watch the bus's socket", watch.error().describe()});
    served->readable_ = std::move(*watch);
    // Sends the greeting that sd_bus_start queued.
    served->serve();
    return served;
}

QueuedBus::QueuedBus(SerialQueue& queue, sd_bus* bus, std::move_only_function<void(BusError)> lost)
    : queue_(queue), bus_(bus), lost_(std::move(lost)) {}

QueuedBus::~QueuedBus() {
    readable_.cancel();
    writable_.cancel();
    timeout_.cancel();
    again_.cancel();
    // Closing without a flush: a flush waits for the socket, and the bus drops what we had registered anyway.
    sd_bus_close(bus_);
    sd_bus_unref(bus_);
}

void QueuedBus::dispatch() {
    if (failed_) return;
    for (int turn = 0; turn < maxMessagesPerTurn; ++turn) {
        const int result = sd_bus_process(bus_, nullptr);
        if (result < 0) return fail("read the bus", result);
        // Zero means that nothing was left to process, so the watches can be set for the next
        // wait.
        if (result == 0) return serve();
    }
    // More is waiting; it is taken up after whatever else the queue has to do.
    again_ = queue_.postAfter(Duration{0}, [this] { dispatch(); });
}

void QueuedBus::serve() {
    if (failed_) return;
    const int events = sd_bus_get_events(bus_);
    if (events < 0) return fail("read the bus's state", events);
    // The write watch exists only while output waits: a socket is writable nearly all the time,
    // and a standing watch would keep waking the queue.
    if ((events & POLLOUT) != 0 && !writing_) {
        auto watch = queue_.watchWritable(descriptor_, [this] { dispatch(); });
        if (!watch) return fail("watch the bus's socket", -watch.error().errorNumber);
        writable_ = std::move(*watch);
        writing_ = true;
    } else if ((events & POLLOUT) == 0 && writing_) {
        writable_.cancel();
        writing_ = false;
    }
    std::uint64_t deadline = UINT64_MAX;
    if (const int result = sd_bus_get_timeout(bus_, &deadline); result < 0) return fail("read the bus's state", result);
    // The timer for this deadline is already set, or none is needed.
    if (deadline == deadline_) return;
    deadline_ = deadline;
    if (deadline == UINT64_MAX) {
        timeout_.cancel();
        return;
    }
    const auto now = monotonicMicroseconds();
    const auto delay = std::chrono::microseconds(deadline > now ? deadline - now : 0);
    timeout_ = queue_.postAfter(delay, [this] {
        // This timer is spent. If its deadline stayed recorded, `serve` could take an equal one
        // for already set and arm nothing.
        deadline_ = UINT64_MAX;
        dispatch();
    });
}

void QueuedBus::fail(std::string step, int code) {
    failed_ = true;
    readable_.cancel();
    writable_.cancel();
    timeout_.cancel();
    again_.cancel();
    // Emptying `lost_` before the call ensures that it is called at most once.
    if (lost_) std::exchange(lost_, nullptr)(busError(std::move(step), code));
}

} // namespace mirelund::platform
