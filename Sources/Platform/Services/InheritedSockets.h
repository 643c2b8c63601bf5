#pragma once

#include "Platform/Runtime/UniqueFd.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirelund::platform {

// The listening sockets a service manager handed to this process (LISTEN_PID and LISTEN_FDS, descriptors
// from 3 on), so that a daemon started on its first connection serves the connection that started it.
//
// Nothing in the variables is believed unchecked, since whoever started the process wrote them: they count
// only when LISTEN_PID is this very process (a child never takes its parent's), and a descriptor is adopted
// only when it is a listening Unix stream socket bound to a path. Each adopted socket is made non-blocking
// and close-on-exec; a descriptor that fails the checks is left as it is, unadopted. Reading the variables
// removes them from the environment, so no child of this process mistakes them for its own. A process
// started by hand has none, and binds its sockets itself.
//
// The adopted descriptors stay open for as long as this object lives, whatever their takers do with theirs, so
// that they can be handed on, as the manager handed them, to a process that takes this one's place.
class InheritedSockets {
public:
    // The variables as the environment gives them, possibly null.
    struct Variables {
        const char* listenPid = nullptr;
        const char* listenFds = nullptr;
    };

    // One adopted socket: the path it is bound to, and its descriptor, which this object owns.
    struct Adopted {
        std::string path;
        int descriptor = -1;
        bool operator==(const Adopted&) const = default;
    };

    // The sockets handed to `self` through `variables`, the first at `firstDescriptor`.
    [[nodiscard]] static InheritedSockets adopt(Variables variables, pid_t self, int firstDescriptor);
    // This process's: reads and then removes LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES. Call it once, at start,
    // before any thread or descriptor of the process's own exists.
    [[nodiscard]] static InheritedSockets fromEnvironment();

    // A descriptor of its own (close-on-exec) for the socket bound at `path`, handed out once: a second call for
    // the same path gives an empty one.
    [[nodiscard]] UniqueFd take(const std::filesystem::path& path);
    // Every adopted socket, in the order the manager handed them over.
    [[nodiscard]] std::vector<Adopted> adopted() const;
    // Whether the service manager handed over any socket, that is, whether it started this process.
    [[nodiscard]] bool fromServiceManager() const { return !held_.empty(); }

private:
    struct Held {
        std::string path;
        UniqueFd descriptor;
        bool taken = false;
    };

    std::vector<Held> held_;
};

} // namespace mirelund::platform
