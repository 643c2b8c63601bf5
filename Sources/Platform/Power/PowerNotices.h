#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace mirelund::platform {

// The system came back from suspend, having slept about `asleep`.
struct WakeNotice {
    std::chrono::nanoseconds asleep{0};

    bool operator==(const WakeNotice&) const = default;
};

struct PowerError {
    std::string call;
    int code = 0; // errno

    [[nodiscard]] std::string describe() const;
    bool operator==(const PowerError&) const = default;
};

// Tells a program when the system has woken from suspend. Linux suspends without asking a program that holds
// no inhibitor, and we hold none, so nothing here can delay sleep and there is no sleep notice to
// acknowledge: a suspension is heard once it is over, as one wake notice.
class PowerNotices {
public:
    using OnWake = std::move_only_function<void(WakeNotice)>;

    virtual ~PowerNotices() = default;
    // Starts the notices; called once. On failure no notice ever comes.
    [[nodiscard]] virtual std::expected<void, PowerError> start(OnWake onWake) = 0;
    // From any thread, at the owner's own regular moments (the daemon's ticks): notices that have no event of
    // their own to wait on look for a wake here, so that they need no timer of their own.
    virtual void look() {}
};

} // namespace mirelund::platform
