#pragma once

#include "FilterService/MirelundFilterProvider.h"

namespace mirelund::filter {

// The filter program's life: makes the one provider, starts it as the platform would, hands it to `started`,
// and gives the main thread to the wait for SIGTERM or SIGINT, the platform's stop; then calls `stopping`
// (which takes the platform's packets away), stops the provider and ends the process. Both signals must be
// blocked in every thread before any thread is started.
class MirelundFilterMain {
public:
    [[noreturn]] static void run(MirelundFilterProvider::Environment environment,
                                 std::function<void(MirelundFilterProvider&)> started = {},
                                 std::function<void()> stopping = {});
    // Blocks the stop signals in the calling thread, and so in every thread it starts later.
    static void blockStopSignals();
};

} // namespace mirelund::filter
