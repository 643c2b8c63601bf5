#pragma once

#include "DaemonCore/HandoverPolicy.h"
#include "DaemonCore/RequestQuiet.h"
#include "Platform/Log/Logger.h"
#include "Platform/Services/NotifySocket.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::daemon {

// Hands the daemon's place over to a validated replacement of its executable: decides from the facts, then
// decides again between steps of the coordinator, so that no start, extension or tick can come between the
// final decision and the end of the process. Never hands over while a block is stuck or being torn down.
//
// A record of the operations it needs; the daemon fills them from its replacement check, its coordinator and
// its request handler.
struct Handover {
    enum class Outcome {
        nothingToDo,
        // The decision was to hand over, but a request came in before the settled step; the next tick decides
        // again.
        requestArrived,
        // A block is stuck or a teardown is in flight.
        unsettled,
        // `retire` was called. Seen only where `retire` comes back, as in tests.
        retiring,
    };

    std::function<HandoverPolicy::Replacement()> verdict;
    // Asked only about a validated replacement.
    std::function<bool()> stillServable;
    std::function<bool()> isStuck;
    std::function<RequestQuiet()> sinceLastRequest;
    // Runs the step under the coordinator's lock with whether a session is in force, and answers whether it
    // ran; it does not while a block is stuck or a teardown is in flight.
    std::function<bool(const std::function<void(bool sessionInForce)>& step)> whileSettled;
    // Ends the process with status 0, inside the settled step, without releasing the lock.
    std::function<void(bool sessionInForce, bool servable)> retire;

    Outcome run() const;

    // The lines the daemon logs as it retires, before it ends the process.
    static void logRetiring(const platform::Logger& lifecycle, bool sessionInForce, bool servable);
    // Why a handover that was decided on did not happen, if that is what `outcome` says; nothing otherwise.
    static void logDeferral(const platform::Logger& lifecycle, Outcome outcome);

    // How this daemon was started, which decides how its successor is.
    struct Launch {
        // The listening sockets a service manager handed over, in its order; none when started by hand.
        std::vector<int> sockets;
        // Where that manager hears from the daemon. Absent where the daemon was started by hand, and where the
        // manager's unit takes no notifications (the units of an older install).
        std::optional<platform::NotifySocket> manager;
    };

    // Starts the successor from the validated file at `path` and ends this process, so that a session never goes
    // without a daemon. The successor starts beside this process with its arguments and environment, with the
    // sockets of `launch` handed on as the manager handed them, and on the descriptor after them the pipe on
    // which it says that it serves (`tellServing`); every other descriptor past the standard three is closed.
    // Once it has said so, a manager is told that the successor is the daemon now (MAINPID), and this process
    // ends only once the manager has read that and the successor still runs. A successor that ends first, says
    // nothing within 20 s, or is not read by the manager within 5 s, is killed, and this comes back saying why:
    // the process then goes on as it was. The caller must have given up its single-instance locks, and takes
    // them back then.
    //
    // Started by a manager that takes no notifications, this process only exits: the manager, which still listens
    // on the daemon's sockets and watches its session and schedule files, starts the new file on the next
    // connection, or at once while either file exists.
    [[nodiscard]] static std::string startSuccessor(const std::filesystem::path& path, const Launch& launch);
    // In a successor, once it serves: tells the daemon that started it, which then ends. Does nothing unless the
    // environment names a descriptor past the standard three that is the writing end of a pipe.
    static void tellServing();
};

} // namespace mirelund::daemon
