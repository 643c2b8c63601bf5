#pragma once

// Which process holds a socket, by the socket's inode, as the flow's audit token wants it. Found by reading
// processes' open descriptors under /proc, and remembered. A process once named is remembered with its token
// and a pidfd (at most `processCapacity` of them, the least recently named forgotten first): while the pidfd
// says it lives, its token stands without reading /proc again, and once it has exited (its pid may then go to
// another process) it is forgotten with every socket it held, and the descriptors are read afresh. A token is
// read once per process: a process that changes its uids later keeps the token it was first named with. A
// socket several processes share (inherited, or passed over a Unix socket) is claimed by the one with the
// lowest pid, and `processesOf` names the others too (at most `sharersPerSocket`), so that a caller can judge
// every one of them: the kernel keeps no record of which of them sends. At most `capacity` sockets are
// remembered.
//
// A socket not remembered is looked for first among the processes last named (a program opens its
// connections one after another), at the descriptor numbers where their sockets were last found and then
// among all their descriptors; then among the processes started since /proc was last listed (a client run for
// one request), so that neither costs more on a machine of many processes and open files; and only then in a
// walk of every process that replaces what is remembered. Other sockets found at those descriptor numbers are remembered with their holder, as a walk's
// are. The other holders of a socket are seen by a walk, and among the new processes by their reading. The walk reads at most `processLimit` processes and stops at `timeLimit`, so no number of
// processes or descriptors a user opens can hold a caller for long; a socket it did not reach has no holder.
// Safe from any thread; /proc is read with no lock held.

#include "Platform/AppIdentity/ProcessToken.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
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
        // Within the second a flow waits for its source: a busy machine still names the app in time, and a
        // flow whose walk runs out of time is refused rather than passed.
        std::chrono::steady_clock::duration timeLimit = std::chrono::milliseconds(750);
        // How many of the remembered processes are read before the walk.
        std::size_t recentHolders = 16;
        // Each remembered process keeps two descriptors open (its pidfd and its /proc "fd" folder).
        std::size_t processCapacity = 256;
        std::size_t sharersPerSocket = 8;
    };

    SocketProcesses() : SocketProcesses(Limits{}) {}
    explicit SocketProcesses(Limits limits) : limits_(limits) {}

    [[nodiscard]] std::optional<ProcessToken> processOf(std::uint64_t inode);
    // The same from what is known only: a remembered holder, or a socket at the descriptor numbers where the
    // processes last named had theirs; nothing else is read, so it answers in a few system calls.
    [[nodiscard]] std::optional<ProcessToken> knownProcessOf(std::uint64_t inode);
    // Every process holding the socket, the one `processOf` names first; empty when no process holds it (a
    // kernel's socket), and nothing at all when the walk stopped at its bounds before it could tell.
    [[nodiscard]] std::optional<std::vector<ProcessToken>> processesOf(std::uint64_t inode);
    // The same from what is known only, as `knownProcessOf` reads it; nothing unless every holder is at hand.
    [[nodiscard]] std::vector<ProcessToken> knownProcessesOf(std::uint64_t inode);

private:
    enum class Reading { quick, thorough };
    // What a look-up found: the holder, or none; `undetermined` when a walk stopped at its bounds first.
    struct Found {
        std::optional<ProcessToken> holder;
        bool undetermined = false;
    };
    [[nodiscard]] Found find(std::uint64_t inode, Reading reading);
    [[nodiscard]] std::optional<std::vector<ProcessToken>> all(std::uint64_t inode, Reading reading);
    using Holder = std::pair<pid_t, std::uint32_t>;
    using Holders = std::unordered_map<std::uint64_t, Holder>;
    // The holders of sockets several processes hold, but for the one in `Holders`.
    using Sharers = std::unordered_map<std::uint64_t, std::vector<Holder>>;
    struct Process;
    using Processes = std::list<std::shared_ptr<const Process>>;

    // The remembered process of `holder` that still lives, most recently named first; else forgets it.
    [[nodiscard]] std::shared_ptr<const Process> living(const Holder& holder);
    // Reads the token of the process `holder` names and remembers it; nothing when it is gone.
    [[nodiscard]] std::shared_ptr<const Process> remember(const Holder& holder);
    // Reads the descriptors of every process, within the bounds; `complete` when it read them all.
    struct Walk {
        Holders holders;
        Sharers sharers;
        bool complete = false;
    };
    [[nodiscard]] Walk walk(std::uint64_t wanted) const;
    // Reads the processes not in the previous listing of /proc, and the newest of those new at the one before,
    // newest first, and lists it anew; the holder of `wanted` if one of them holds it, the others that do
    // remembered as its sharers. Nothing at the first listing, when every process is new: the walk reads them.
    [[nodiscard]] std::optional<Holder> amongNewProcesses(std::uint64_t wanted,
                                                          std::chrono::steady_clock::time_point deadline);
    void readProcess(int processFolder, pid_t pid, std::uint32_t version, std::uint64_t wanted, Holders& holders,
                     Sharers& sharers) const;

    Limits limits_;
    std::mutex mutex_;
    Holders holders_;
    Sharers sharers_;
    // Most recently named first.
    Processes processes_;
    std::unordered_map<pid_t, Processes::iterator> byPid_;
    // The pids of the last listing of /proc, sorted; none before the first.
    std::optional<std::vector<pid_t>> listed_;
    // The newest of the processes new at the last listing (at most `recentHolders`).
    std::vector<pid_t> lastStarted_;
};

} // namespace mirelund::platform
