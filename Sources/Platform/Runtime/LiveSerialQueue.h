#pragma once

#include "Platform/Runtime/AsioSerialQueue.h"

#include <thread>

namespace mirelund::platform {

// A serial queue served by a thread of its own. Work on it may block — on a subprocess, a lock, a name
// look-up — and holds up only this queue.
class LiveSerialQueue final : public AsioSerialQueue {
public:
    explicit LiveSerialQueue(std::string label);
    // Drops pending work. From another thread it waits for the item in progress to finish; from the queue's
    // own work it returns at once, and the thread ends when that item is done.
    ~LiveSerialQueue() override;

private:
    std::thread thread_;
};

} // namespace mirelund::platform
