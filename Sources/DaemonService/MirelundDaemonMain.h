#pragma once

#include "DaemonCore/BreakAddresses.h"
#include "DaemonCore/BreakLookups.h"
#include "DaemonCore/PfctlPacketFilter.h"
#include "DaemonCore/SessionCoordinator.h"
#include "DaemonCore/SessionStore.h"
#include "DaemonService/DaemonEnvironment.h"
#include "DaemonService/DaemonListener.h"
#include "DaemonService/DaemonRequestHandler.h"
#include "DaemonService/FilterRulesHandler.h"
#include "DaemonService/FilterRulesListener.h"
#include "DaemonService/FilterWatch.h"
#include "DaemonService/ReplacementCheck.h"
#include "DaemonService/SessionTicker.h"
#include "DaemonService/WakeObserver.h"
#include "MirelundCore/FileWatcher.h"
#include "Platform/Doorbell/Doorbells.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/InstanceLock.h"

#include <expected>
#include <filesystem>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>

namespace mirelund::daemon {

// The daemon's process-wide objects, wired to one another, and its start-up. Built once per process; nothing
// here is replaced or torn down while the process runs. The process ends only through the two exits below,
// or by a signal.
class MirelundDaemonMain {
public:
    // Builds the objects; reaches nothing outside yet.
    explicit MirelundDaemonMain(DaemonEnvironment environment);
    ~MirelundDaemonMain();
    MirelundDaemonMain(const MirelundDaemonMain&) = delete;
    MirelundDaemonMain& operator=(const MirelundDaemonMain&) = delete;

    // Takes the single-instance locks of its root and listens for the app, whose requests wait while it
    // reconciles the stored session with the system; then starts the ticker, the wake observer, the watchers
    // and the filter's listener, and rings the filter once. Fails only when the lock cannot be had, having
    // logged why and changed nothing: another daemon serves this root, or the state folder is not the
    // daemon's alone. Past the lock it never stops on an error. The program then gives its main thread to the
    // main queue for good.
    [[nodiscard]] std::expected<void, platform::InstanceLockError> run();

    // The ticker's hooks: each returns, or ends the process (the handover by starting its successor in its
    // place). The idle exit stops accepting on both sockets and decides again under the mutation lock, so
    // that a start landing meanwhile keeps the daemon up; it then accepts again. It closes no connection
    // before the process ends, so a client whose request kept the daemon up goes on over the one it has.
    void retireIfReplaced();
    void retireIfIdle();

private:
    // Both locks, the runtime folder's first; none when either cannot be had. At start, and after a handover
    // whose successor did not serve.
    [[nodiscard]] std::expected<void, platform::InstanceLockError> takeInstanceLocks();
    void releaseInstanceLocks();
    // At every tick first, and before a watcher's verification writes again what was removed: locks the state
    // folder (or the lock folder) again when it was removed or replaced, before anything is written into it.
    void keepInstanceLock();
    // Every tick: listens again on a socket that was removed or replaced, or could not be made at start.
    void keepListening();
    void startServingTheApp();
    void startServingTheFilter();
    void holdAccepting();
    void acceptAgain();
    [[nodiscard]] DaemonRequestHandler& handler();
    // The coordinator and the request handler each get one; copies of the hosts file share what was read.
    [[nodiscard]] BlockController blockController() const;
    [[nodiscard]] platform::UniqueFd inheritedSocket(const std::filesystem::path& socketPath) const;
    [[nodiscard]] RequestQuiet sinceLastRequest();
    // A crash in the middle of a write leaves its temporary file; at start no writer of ours can own one.
    void removeLeftovers();
    void logLaunch(const SessionCoordinator::Outcome& outcome);

    DaemonEnvironment environment_;
    platform::Logger log_;
    // The ticker and the watchers look at the locks on their own queues.
    std::mutex instanceMutex_;
    // In the runtime folder, which no removal of the state folder takes with it.
    std::optional<platform::InstanceLock> running_;
    std::optional<platform::InstanceLock> instance_;
    std::filesystem::path support_;
    std::filesystem::path hostsFile_;
    platform::Doorbells doorbells_;
    platform::Logger filterDoorbellLog_;
    platform::Logger sessionDoorbellLog_;
    std::shared_ptr<BreakAddresses> breakAddresses_ = std::make_shared<BreakAddresses>();
    BreakLookups breakLookups_;
    PfctlPacketFilter packetFilter_;
    FilterWatch filterWatch_;
    SessionStore sessionStore_;
    SessionCoordinator coordinator_;
    std::shared_ptr<FilterRulesHandler> filterRules_;

    // Built on first use: by the control listener's start, or earlier by a tick's exit checks, so that the
    // uptime and the quiet before the first request count from then.
    std::once_flag handlerBuilt_;
    std::shared_ptr<DaemonRequestHandler> handler_;
    // Open once the launch has settled the stored session; the app's requests wait for it.
    std::latch launched_{1};

    ReplacementCheck replacementCheck_;
    std::unique_ptr<platform::SerialQueue> tickerQueue_;
    std::unique_ptr<platform::SerialQueue> powerQueue_;
    std::unique_ptr<platform::SerialQueue> watcherQueue_;
    std::unique_ptr<platform::PowerNotices> powerNotices_;
    std::optional<SessionTicker> ticker_;
    std::optional<WakeObserver> wakeObserver_;
    std::optional<FileWatcher> hostsWatcher_;
    std::optional<FileWatcher> stateWatcher_;
    std::optional<FilterRulesListener> filterRulesListener_;
    std::optional<DaemonListener> listener_;
};

} // namespace mirelund::daemon
