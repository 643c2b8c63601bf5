#pragma once

#include "FilterService/MirelundFilterProvider.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/InstanceLock.h"

#include <expected>

namespace mirelund::filter {

// The filter program's life: makes the one provider, hands it to `started` (which gives it the platform's
// packets), starts it as the platform would, and gives the main thread to the wait for SIGTERM or SIGINT, the
// platform's stop; then calls `stopping`
// (which takes the platform's packets away), stops the provider and ends the process. Both signals must be
// blocked in every thread before any thread is started.
class MirelundFilterMain {
public:
    [[noreturn]] static void run(MirelundFilterProvider::Environment environment,
                                 std::function<void(MirelundFilterProvider&)> started = {},
                                 std::function<void()> stopping = {});
    // One filter per root, since a second cannot have the packet queue and yet the first's stop would take the
    // queue's rules away from it: the filter's own folder under the root's runtime folder, root's alone, held
    // locked until the process ends. Taken before anything else is touched.
    [[nodiscard]] static std::expected<platform::InstanceLock, platform::InstanceLockError>
    claimInstance(const platform::SystemRoot& root);
    // Blocks the stop signals in the calling thread, and so in every thread it starts later.
    static void blockStopSignals();
};

} // namespace mirelund::filter
