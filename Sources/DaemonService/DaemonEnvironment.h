#pragma once

#include "DaemonCore/BoundedProcess.h"
#include "DaemonCore/BreakLookups.h"
#include "DaemonService/DaemonRequestHandler.h"
#include "DaemonService/ReplacementCheck.h"
#include "MirelundCore/TimeSource.h"
#include "Platform/CodeSigning/CodeChecker.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Power/PowerNotices.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Runtime/UniqueFd.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirelund::daemon {

// Threads for the connections of both services, started as connections need them. Requests that change
// anything wait for one another on the coordinator's lock anyway; a few threads let the others be read and
// answered while one request is slow.
inline constexpr std::size_t kConnectionThreads = 4;

// What the daemon takes from the process it runs in. The program builds the live one from the system; a test
// builds one over a sandbox root, a virtual clock and recording stand-ins, and runs the very same daemon.
struct DaemonEnvironment {
    // Every file, socket and doorbell of the daemon lives under it.
    platform::SystemRoot root;
    const TimeSource& clock;
    // A serial queue of its own for each long-lived activity. In the program the ticker's, the power notices'
    // and the watchers' share one thread, so their work may hold up one another; the name look-ups' blocks
    // only itself.
    std::function<std::unique_ptr<platform::SerialQueue>(std::string label)> makeQueue;
    // The queues of the listeners and their connections. Peers decide how many connections come and go, so
    // these must be cheap: in the program they share a small pool of threads.
    std::function<std::unique_ptr<platform::SerialQueue>(std::string label)> makeConnectionQueue;
    // Wake notices, delivered on the queue handed in.
    std::function<std::unique_ptr<platform::PowerNotices>(platform::SerialQueue& queue)> makePowerNotices;
    // Judges peers and the daemon's own executable; must outlive the daemon.
    const platform::CodeChecker& codeChecker;
    // The daemon's executable as it was when the process started.
    ReplacementCheck::Executable executable;
    // Runs the system's tools (the packet filter's and the name caches'); BoundedProcess::run behind the tool
    // table in the program.
    BoundedProcess::Runner runTool;
    BreakLookups::Resolve resolve = BreakLookups::getaddrinfo;
    // Blocks the calling thread, while a start waits for the filter's answer.
    std::function<void(double seconds)> sleep;
    // Ends the process with status 0; it does not come back in the program.
    std::function<void()> exitProcess;
    // Starts the daemon's successor from the validated file at `successor` and ends this process
    // (Handover::startSuccessor in the program). Comes back only when that failed, with why; a test's comes
    // back with success, having recorded the handover.
    std::function<std::expected<void, std::string>(const std::filesystem::path& successor)> handOver;
    BundleInfo bundle;
    std::shared_ptr<platform::LogSink> logSink;
    // The listening socket a service manager handed over for a socket path, taken once; an empty descriptor
    // when none was (the daemon was started by hand) and when this is left unset.
    std::function<platform::UniqueFd(const std::filesystem::path& socketPath)> inheritedSocket;
};

} // namespace mirelund::daemon
