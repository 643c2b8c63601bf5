#pragma once

#include "Platform/Runtime/SerialQueue.h"

#include <memory>
#include <string>

namespace mirelund::platform {

// A serial queue over its own Asio event loop, which one thread serves at a time. The forms below differ
// only in which thread serves it. Timers count on the steady clock.
class AsioSerialQueue : public SerialQueue {
public:
    ~AsioSerialQueue() override;
    AsioSerialQueue(const AsioSerialQueue&) = delete;
    AsioSerialQueue& operator=(const AsioSerialQueue&) = delete;

    [[nodiscard]] const std::string& label() const override;
    void post(Work work) override;
    [[nodiscard]] Cancellable schedule(const TimerSpec& timer, Work work) override;
    [[nodiscard]] std::expected<Cancellable, WatchError> watchReadable(int descriptor, Work onReadable) override;
    [[nodiscard]] std::expected<Cancellable, WatchError> watchWritable(int descriptor, Work onWritable) override;
    [[nodiscard]] bool isCurrent() const override;

protected:
    explicit AsioSerialQueue(std::string label);

    // Serves the queue on the calling thread until `stopServing()`. The loop keeps the event loop alive by
    // itself, so it may outlive this object when the queue is destroyed from its own work.
    [[nodiscard]] Work servingLoop() const;
    // Makes the serving loop return once the item in progress is done; pending work then waits for
    // destruction, which drops it. Once stopped, the queue stays stopped.
    void stopServing();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace mirelund::platform
