#pragma once

#include <memory>
#include <utility>

namespace mirelund::platform {

// What a queue keeps so that armed work can be disarmed through its handle. Each form of queue has its own.
class Disarmable {
public:
    virtual ~Disarmable() = default;
    // May be called from any thread, more than once, and after the queue is gone.
    virtual void disarm() noexcept = 0;
};

// The handle of work armed on a serial queue: a delayed item, a timer, or a descriptor watch. `cancel()`,
// destroying the handle and assigning another handle to it all disarm it. Disarmed on the queue that runs it,
// the work never runs again. Disarmed from another thread, it is not started again, though a run that is
// already under way finishes. Cancelling twice, cancelling work that has already run, and cancelling after
// the queue is gone are all harmless. An empty handle (default-made or moved from) holds nothing.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<Disarmable> armed) : armed_(std::move(armed)) {}
    Cancellable(Cancellable&& other) noexcept = default;
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            armed_ = std::move(other.armed_);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    ~Cancellable() { cancel(); }

    void cancel() noexcept {
        if (auto armed = std::exchange(armed_, nullptr)) armed->disarm();
    }

private:
    std::shared_ptr<Disarmable> armed_;
};

} // namespace mirelund::platform
