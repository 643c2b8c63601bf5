#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>

namespace mirelund::platform {

// Who is at the other end of a connection, as the kernel recorded it when the connection was made (the
// client's at connect, the service's at listen).
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0; // effective
    gid_t gid = 0; // effective
    // A pidfd for that process, so that a check can make sure it looked at that process and not at a later
    // one that reused the pid. Open only for the duration of the call it is handed to.
    int pidfd = -1;

    bool operator==(const PeerCredentials&) const = default;
};

// Why a peer was turned away, for the log.
struct PeerRefusal {
    std::string reason;

    bool operator==(const PeerRefusal&) const = default;
};

// Decides whether a peer may exchange messages. Both ends run it on a new connection before they read or
// write a single frame; a refused connection is closed with its bytes unread. It runs on the queue that
// accepts or opens the connection and may take its time.
using PeerCheck = std::function<std::expected<void, PeerRefusal>(const PeerCredentials&)>;

} // namespace mirelund::platform
