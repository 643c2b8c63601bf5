#pragma once

// Hears one process end. The process is held by a pidfd from the moment of the call, so a process identifier
// reused by a later process is never mistaken for the watched one; a process that is already gone, or ends
// before the watch is armed, is still reported. The handler runs once, as an item of the queue given, and
// never after the returned handle is cancelled or destroyed on that queue. Works for any process the caller
// may see, not only its children; it reaps nothing.

#include "Platform/Runtime/Cancellable.h"
#include "Platform/Runtime/SerialQueue.h"

#include <sys/types.h>

#include <expected>

namespace mirelund::platform {

// Fails with "pidfd_open" and its errno (ESRCH when no such process exists) or with the queue's refusal.
[[nodiscard]] std::expected<Cancellable, WatchError> watchProcessExit(SerialQueue& queue, pid_t pid, Work onExit);

// Whether a process with this identifier exists, as signal 0 tells: it does when the probe succeeds or is
// refused for want of permission (another user's process); any other failure means it is gone. A zombie
// still exists.
[[nodiscard]] bool processExists(pid_t pid);

} // namespace mirelund::platform
