/*
 * Runs the base queue's serving loop on an owned thread, stopped before destruction ends.
 */
#include "Platform/Runtime/LiveSerialQueue.h"

namespace mirelund::platform {

LiveSerialQueue::LiveSerialQueue(std::string label) : AsioSerialQueue(std::move(label)), thread_(servingLoop()) {}

LiveSerialQueue::~LiveSerialQueue() {
    stopServing();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself.
        thread_.detach();
    } else {
        thread_.join();
    }
}

} // namespace mirelund::platform
