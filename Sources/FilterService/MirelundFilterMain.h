#pragma once

#include "FilterService/MirelundFilterProvider.h"

namespace mirelund::filter {

// The filter program's life: makes the one provider, starts it as the platform would, and hands the main
// thread to the wait for SIGTERM or SIGINT, the platform's stop; then stops the provider and ends the process.
// Both signals must be blocked in every thread before any thread is started.
class MirelundFilterMain {
public:
    [[noreturn]] static void run(MirelundFilterProvider::Environment environment,
                                 std::function<void(MirelundFilterProvider&)> started = {});
    // Blocks the stop signals in the calling thread, and so in every thread it starts later.
    static void blockStopSignals();
};

} // namespace mirelund::filter
