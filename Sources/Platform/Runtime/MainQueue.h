#pragma once

#include "Platform/Runtime/AsioSerialQueue.h"

namespace mirelund::platform {

// The serial queue that the process's main thread serves once start-up is done. Work posted before `run()`
// waits for it.
class MainQueue final : public AsioSerialQueue {
public:
    explicit MainQueue(std::string label = "main");

    // Serves the queue on the calling thread until `stop()`; a daemon never stops it. Returns at once if the
    // queue was already stopped.
    void run();
    // From any thread: `run()` returns once the item in progress is done. Pending work is then dropped when
    // the queue is destroyed.
    void stop();
};

} // namespace mirelund::platform
