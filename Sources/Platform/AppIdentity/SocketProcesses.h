#pragma once

// Which process holds a socket, by the socket's inode, as the flow's audit token wants it. Found by reading
// every process's open descriptors under /proc, and remembered: each remembered holder is checked against its
// pid's current version before it is given, so one that exited, or whose pid went to another process, is
// forgotten and the descriptors are read afresh. A socket several processes share is named by the one with
// the lowest pid. At most `capacity` sockets are remembered. Safe from any thread; /proc is read with no lock
// held.

#include "Platform/AppIdentity/ProcessToken.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace mirelund::platform {

class SocketProcesses {
public:
    explicit SocketProcesses(std::size_t capacity = 65536) : capacity_(capacity) {}

    [[nodiscard]] std::optional<ProcessToken> processOf(std::uint64_t inode);

private:
    using Holders = std::unordered_map<std::uint64_t, std::pair<pid_t, std::uint32_t>>;

    [[nodiscard]] Holders readHolders(std::uint64_t wanted) const;

    std::size_t capacity_;
    std::mutex mutex_;
    Holders holders_;
};

} // namespace mirelund::platform
