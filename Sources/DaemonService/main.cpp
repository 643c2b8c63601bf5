// MirelundDaemon: the root daemon that owns every session. Its files, sockets and doorbells live under
// MIRELUND_ROOT when that names a sandbox folder, and under the real system otherwise.

#include "DaemonCore/BreakLookups.h"
#include "DaemonCore/ToolTable.h"
#include "DaemonService/Handover.h"
#include "DaemonService/MirelundDaemonMain.h"
#include "MirelundCore/ServiceCommandLine.h"
#include "MirelundCore/SystemTimeSource.h"
#include "Platform/CodeSigning/LiveCodeChecker.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Power/SuspendGapDetector.h"
#include "Platform/Process/Subprocess.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/QueuePool.h"
#include "Platform/Services/InheritedSockets.h"

#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>
#include <sysexits.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>

namespace {

// A misconfigured sandbox root, as the system's exit codes name it.
// Another daemon serves this root, or its state folder is not the daemon's alone.

// One arena for every thread: the daemon allocates little and seldom, and an arena per thread would keep
// memory of its own in each.
constexpr int kMallocArenas = 1;
// Blocks this large are mapped on their own and unmapped when freed. Left to adjust itself, the allocator
// keeps such blocks in its arenas once one has been freed, so that the large frames of a flood of connections
// would stay with the daemon long after the connections are gone.
constexpr int kMappedBlockBytes = 256 * 1024;

// How a successor of this daemon is started: with the sockets the service manager handed over, and named to that
// manager where it hears from its services.
[[nodiscard]] mirelund::daemon::Handover::Launch
successorLaunch(const mirelund::platform::InheritedSockets& inherited) {
    mirelund::daemon::Handover::Launch launch;
    for (const auto& socket : inherited.adopted()) launch.sockets.push_back(socket.descriptor);
    if (auto manager = mirelund::platform::NotifySocket::fromEnvironment()) {
        if (*manager) {
            launch.manager = std::move(**manager);
        } else {
            fmt::print(stderr, "MirelundDaemon: not heeding the service manager's socket: {}\n",
                       manager->error().describe());
        }
    }
    return launch;
}

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    // Noted before anything else: an update may replace the file at any moment from now on.
    const auto executable = daemon::ReplacementCheck::ownExecutable();
    // Before any descriptor of our own can take the numbers the service manager's sockets arrive at.
    auto inherited = std::make_shared<platform::InheritedSockets>(platform::InheritedSockets::fromEnvironment());
    const ServiceCommandLine commandLine{
        .program = "MirelundDaemon",
        .version = MIRELUND_MARKETING_VERSION,
        .build = MIRELUND_BUILD_NUMBER,
        .summary = "Mirelund's daemon: as root, it keeps every block session and schedule and writes their blocks.\n"
                   "systemd starts it once Mirelund's background component is registered.\n"};
    if (const auto status = commandLine.answer(std::span(argv + 1, argc - 1))) return *status;
    auto launch = successorLaunch(*inherited);
    platform::ignoreBrokenPipeSignal();
    ::mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    ::mallopt(M_ARENA_MAX, kMallocArenas);
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    if (!root) {
        fmt::print(stderr, "MirelundDaemon: {}\n", root.error().describe());
        return EX_CONFIG;
    }

    const SystemTimeSource clock;
    const platform::LiveCodeChecker codeChecker;
    const daemon::ToolTable tools(executable.path.parent_path());
    // The ticker, the power notices and the file watchers share one thread, each on a queue of its own: the
    // watchers and the ticker would wait for one another on the mutation lock anyway, and one thread wakes
    // once for a tick where several would hand the tick's events to each other. The name look-ups, which can
    // take the resolver's whole timeout, have a thread of their own, started at the first break.
    platform::QueuePool activityThread(1);
    platform::QueuePool lookupThread(1);
    platform::QueuePool connectionThreads(daemon::kConnectionThreads);
    daemon::MirelundDaemonMain daemon({
        .root = *root,
        .clock = clock,
        .makeQueue =
            [&](std::string label) {
                auto& pool = label == daemon::BreakLookups::queueLabel ? lookupThread : activityThread;
                return pool.makeQueue(std::move(label));
            },
        .makeConnectionQueue = [&](std::string label) { return connectionThreads.makeQueue(std::move(label)); },
        .makePowerNotices = [](platform::SerialQueue& queue) -> std::unique_ptr<platform::PowerNotices> {
            return std::make_unique<platform::SuspendGapDetector>(queue);
        },
        .codeChecker = codeChecker,
        .executable = executable,
        .runTool = tools.runner(daemon::BoundedProcess::run),
        .sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); },
        // Nothing is torn down on the way out: other threads may be inside the objects an orderly exit would
        // destroy, and an exit that happens under the mutation lock must keep it until the end.
        .exitProcess =
            [] {
                std::fflush(stderr);
                ::_exit(0);
            },
        .handOver = [&launch](const std::filesystem::path& successor) -> std::expected<void, std::string> {
            return std::unexpected(daemon::Handover::startSuccessor(successor, launch));
        },
        .bundle = {.version = MIRELUND_MARKETING_VERSION, .build = MIRELUND_BUILD_NUMBER},
        .logSink = std::make_shared<platform::StderrLogSink>(),
        .inheritedSocket = [inherited](const std::filesystem::path& path) { return inherited->take(path); },
    });
    if (!daemon.run()) return EX_TEMPFAIL;
    daemon::Handover::tellServing();
    platform::MainQueue main;
    main.run();
}
