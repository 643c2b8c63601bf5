#pragma once

#include <atomic>

namespace mirelund::daemon {

// Whether the daemon may still claim it can manage the block. It starts on and can only be turned off, for
// the rest of the process: a daemon that found a stuck block at launch never vouches for the block again,
// even after a later step clears the stuck state. Any thread may read or turn it off.
class BlockManagement {
public:
    [[nodiscard]] bool isOn() const { return on_.load(); }
    void turnOff() { on_.store(false); }

private:
    std::atomic<bool> on_{true};
};

} // namespace mirelund::daemon
