/*
 * Runs the base queue's serving loop directly on the thread calling run.
 */
#include "Platform/Runtime/MainQueue.h"

namespace mirelund::platform {

MainQueue::MainQueue(std::string label) : AsioSerialQueue(std::move(label)) {}

void MainQueue::run() { servingLoop()(); }

void MainQueue::stop() { stopServing(); }

} // namespace mirelund::platform
