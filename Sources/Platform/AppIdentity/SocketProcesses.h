#pragma once

// Which process holds a socket, by the socket's inode, as the flow's audit token wants it. Found by reading
// processes' open descriptors under /proc, and remembered: each remembered holder is checked against its pid's
// current version before it is given, so one that exited, or whose pid went to another process, is forgotten
// and the descriptors are read afresh. A socket several processes share is named by the one with the lowest
// pid. At most `capacity` sockets are remembered.
//
// A socket not remembered is looked for first among the processes last named (a program opens its
// connections one after another), then in a walk of every process that replaces what is
// remembered. The walk reads at most `processLimit` processes and stops at `timeLimit`, so no number of
// processes or descriptors a user opens can hold a caller for long; a socket it did not reach has no holder.
// Safe from any thread; /proc is read with no lock held.

#include "Platform/AppIdentity/ProcessToken.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirelund::platform {

class SocketProcesses {
public:
    struct Limits {
        std::size_t capacity = 65536;
        std::size_t processLimit = 65536;
        std::chrono::steady_clock::duration timeLimit = std::chrono::milliseconds(200);
        // How many of the remembered holders are read before the walk.
        std::size_t recentHolders = 16;
    };

    SocketProcesses() : SocketProcesses(Limits{}) {}
    explicit SocketProcesses(Limits limits) : limits_(limits) {}

    [[nodiscard]] std::optional<ProcessToken> processOf(std::uint64_t inode);

private:
    using Holder = std::pair<pid_t, std::uint32_t>;
    using Holders = std::unordered_map<std::uint64_t, Holder>;

    // Reads the descriptors of `processes` only, or of every process when empty.
    [[nodiscard]] Holders readHolders(std::uint64_t wanted, const std::vector<Holder>& processes) const;
    void readProcess(int processFolder, pid_t pid, std::uint64_t wanted, Holders& holders) const;

    Limits limits_;
    std::mutex mutex_;
    Holders holders_;
    // The holders last given, most recent first.
    std::vector<Holder> recent_;
};

} // namespace mirelund::platform
