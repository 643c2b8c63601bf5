#pragma once

#include "DaemonCore/BoundedProcess.h"
#include "DaemonCore/HostsFile.h"
#include "MirelundCore/DaemonError.h"

#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>

namespace mirelund {
struct Uuid;
}

namespace mirelund::platform {
class LogSink;
}

namespace mirelund::daemon {

// Why a change of the block failed: a refusal the client is told as it is, or a failed read or write of the
// hosts file.
using BlockError = std::variant<DaemonError, HostsFileError, FileError>;

// The hosts file the daemon blocks in, and whether a change of the block flushes the name caches. The daemon
// makes one, for the system hosts file with `flushesDNS` on, and hands out copies. Logs under the category
// "block".
struct BlockController {
    HostsFile hostsFile;
    bool flushesDNS = true;
    // Runs the tools of the DNS flush; BoundedProcess::run in the daemon. Needed only with `flushesDNS`.
    BoundedProcess::Runner runTool;
    std::shared_ptr<platform::LogSink> logSink;

    // The one lock of the process that serialises every read-modify-write of the hosts file and of the session
    // state. It guards no value of its own and is not recursive. Taken before any other lock; never held
    // across a subprocess, a sleep or a doorbell.
    [[nodiscard]] static std::mutex& mutationLock();

    // Whether the hosts file holds a marked region. Reads without the lock: a concurrent replacement shows the
    // file just before or just after, never half-written.
    [[nodiscard]] std::expected<bool, FileError> hasActiveBlock() const;

    // Appends the block for the validated `domains` to a hosts file that holds none. Refuses a duration
    // outside the session limits or an invalid domain list before touching the file or the lock, and a file
    // that already holds a block with sessionAlreadyActive. Flushes and logs only after the lock is released.
    [[nodiscard]] std::expected<void, BlockError> apply(std::span<const std::string> domains, double duration,
                                                        const Uuid& sessionID) const;

    // Removes every marked region and reads the file back to check that none is left (removalUnverified
    // otherwise). A file with no region is not written, flushed or logged about.
    [[nodiscard]] std::expected<void, BlockError> removeIfPresent() const;

    // The same removal and check with the mutation lock already held, as the session coordinator holds it; nothing
    // flushed or logged. False, with nothing written, when the file holds no region.
    [[nodiscard]] std::expected<bool, BlockError> removeRegionsLocked() const;
};

} // namespace mirelund::daemon
