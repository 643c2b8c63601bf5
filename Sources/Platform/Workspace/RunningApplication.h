#pragma once

#include <sys/types.h>

namespace mirelund::platform {

// One process of an application as a listing found it. `isTerminated` is set when the process has ended but is
// still listed: it is a zombie, or it was gone by the time its details were read.
struct RunningApplication {
    pid_t processIdentifier = 0;
    bool isTerminated = false;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace mirelund::platform
