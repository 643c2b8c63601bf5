#pragma once

// A connection to a D-Bus bus served as items of a serial queue: sd-bus reads, writes and times out its calls
// whenever the socket has input, has room for output that waits, or a reply falls due, and at no other time.
// Nothing here blocks: connecting, authenticating and every send go ahead only as far as the socket allows, so
// the serving queue may be the main queue. A burst of incoming messages is handled a bounded number at a time,
// with the queue's other work in between.
//
// Touched only on its queue, and destroyed there too, so that none of its items runs afterwards. When the
// connection fails it stops serving and calls `lost` once with the reason; it never connects again. `lost` must
// not destroy the connection.

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

struct sd_bus;

namespace mirelund::platform {

struct BusError {
    std::string step;
    std::string detail;

    [[nodiscard]] std::string describe() const { return step + ": " + detail; }
    bool operator==(const BusError&) const = default;
};

class QueuedBus {
public:
    // How long a method call waits for its reply before it fails.
    static constexpr std::chrono::seconds callTimeout{10};
    static constexpr int maxMessagesPerTurn = 64;

    // `address` is a bus address; empty for the user's session bus (DBUS_SESSION_BUS_ADDRESS, else the one in
    // XDG_RUNTIME_DIR). Fails when there is no such bus to connect to.
    [[nodiscard]] static std::expected<std::unique_ptr<QueuedBus>, BusError>
    open(SerialQueue& queue, const std::string& address, std::move_only_function<void(BusError)> lost);
    ~QueuedBus();
    QueuedBus(const QueuedBus&) = delete;
    QueuedBus& operator=(const QueuedBus&) = delete;

    [[nodiscard]] sd_bus* get() const { return bus_; }
    // After sending from outside a handler of this bus: output the socket did not take yet goes when it can,
    // and a call's reply is awaited.
    void serve();

private:
    QueuedBus(SerialQueue& queue, sd_bus* bus, std::move_only_function<void(BusError)> lost);
    void dispatch();
    void fail(std::string step, int code);

    SerialQueue& queue_;
    sd_bus* bus_;
    int descriptor_ = -1;
    std::move_only_function<void(BusError)> lost_;
    bool failed_ = false;
    Cancellable readable_;
    Cancellable writable_;
    bool writing_ = false;
    Cancellable timeout_;
    std::uint64_t deadline_ = UINT64_MAX;
    Cancellable again_;
};

} // namespace mirelund::platform
