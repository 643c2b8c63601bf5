#include "DaemonService/MirelundDaemonMain.h"

#include "DaemonCore/IdleExitPolicy.h"
#include "DaemonCore/LeftoverTemporaries.h"
#include "DaemonService/Doorbell.h"
#include "DaemonService/Handover.h"
#include "MirelundCore/Identities.h"
#include "MirelundCore/Keeper.h"
#include "Platform/Paths/SystemPaths.h"

#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <system_error>

namespace mirelund::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kSupportFolder = "/Library/Application Support/com.example.mirelund.daemon";
constexpr auto kWatchDebounce = 250ms;

// Every location the daemon uses is in the path table; one missing from it is a fault of the build.
[[nodiscard]] fs::path placed(std::string_view sharedPath, const platform::SystemRoot& root) {
    return platform::linuxPath(sharedPath, root).value();
}

[[nodiscard]] fs::path socketFor(std::string_view serviceName, const platform::SystemRoot& root) {
    return platform::socketPath(serviceName, root).value();
}

// The hosts file the block is written into, as a location: its links are resolved at every read and write,
// so that a link swapped in later is written through like one that was there at start.
[[nodiscard]] fs::path resolvedHostsFile(const platform::SystemRoot& root) { return placed("/etc/hosts", root); }

[[nodiscard]] platform::CodeRequirement requirement(const std::string& text) {
    return platform::parseRequirement(text).value();
}

[[nodiscard]] platform::Logger daemonLogger(const DaemonEnvironment& environment, std::string category) {
    return {environment.logSink, LogSubsystem::daemon(), std::move(category)};
}

} // namespace

MirelundDaemonMain::MirelundDaemonMain(DaemonEnvironment environment)
    : environment_(std::move(environment)), log_(daemonLogger(environment_, "lifecycle")),
      support_(placed(kSupportFolder, environment_.root)), hostsFile_(resolvedHostsFile(environment_.root)),
      doorbells_(environment_.root), filterDoorbellLog_(daemonLogger(environment_, "filter-rules")),
      sessionDoorbellLog_(daemonLogger(environment_, "session-doorbell")),
      breakLookups_(breakAddresses_, environment_.makeQueue(std::string(BreakLookups::queueLabel)),
                    environment_.resolve),
      packetFilter_(environment_.runTool, PfReferenceStore(support_, environment_.logSink), environment_.logSink),
      filterWatch_({
          .ringFilter = [this] { FilterDoorbell::ring(doorbells_, filterDoorbellLog_); },
          .monotonic = [this] { return environment_.clock.continuous(); },
          .sleep = environment_.sleep,
      }),
      sessionStore_(support_, placed(Keeper::markerPath, environment_.root), environment_.logSink),
      coordinator_({
          .store = sessionStore_,
          .schedules = ScheduleStore(support_, environment_.logSink),
          .blocks = blockController(),
          .clock = environment_.clock,
          .packetFilter = packetFilter_,
          .breakAddresses = breakAddresses_,
          .lookUp = [this](const std::vector<std::string>& names,
                           const Uuid& session) { breakLookups_.lookUp(names, session); },
          .onFilterRulesChanged =
              [this] {
                  FilterDoorbell::ring(doorbells_, filterDoorbellLog_);
                  SessionDoorbell::ring(doorbells_, sessionDoorbellLog_);
              },
          .onSessionExtended = [this] { SessionDoorbell::ring(doorbells_, sessionDoorbellLog_); },
          .filter = filterWatch_.link(),
          .logSink = environment_.logSink,
      }),
      filterRules_(std::make_shared<FilterRulesHandler>(FilterRulesHandler::Collaborators{
          .coordinator = coordinator_,
          .watch = filterWatch_,
          .clock = environment_.clock,
          .logSink = environment_.logSink,
      })),
      replacementCheck_(environment_.executable, requirement(CodeSigningRequirement::forDaemon()),
                        environment_.codeChecker, environment_.logSink),
      tickerQueue_(environment_.makeQueue("com.example.mirelund.daemon.ticker")),
      powerQueue_(environment_.makeQueue("com.example.mirelund.daemon.power")),
      watcherQueue_(environment_.makeQueue("com.example.mirelund.daemon.watchers")),
      powerNotices_(environment_.makePowerNotices(*powerQueue_)) {
    ticker_.emplace(SessionTicker::Collaborators{
                        .queue = *tickerQueue_,
                        .tick =
                            [this] {
                                keepInstanceLock();
                                keepListening();
                                powerNotices_->look();
                                // The tick writes the session file from memory; the watcher need not wake to verify that.
                                SessionCoordinator::Outcome outcome;
                                stateWatcher_->ownChanges([&] { outcome = coordinator_.tick(); });
                                return outcome;
                            },
                        .continuous = [this] { return environment_.clock.continuous(); },
                        .logger = daemonLogger(environment_, "ticker"),
                        .onTick = [this] { retireIfReplaced(); },
                        .onIdle = [this] { retireIfIdle(); },
                    },
                    SessionCoordinator::tickInterval);
    wakeObserver_.emplace(*powerNotices_, daemonLogger(environment_, "power"), [this] { ticker_->woke(); });
    const auto verify = [this] {
        keepInstanceLock();
        (void)coordinator_.verify();
    };
    hostsWatcher_.emplace(placed("/private/etc/hosts", environment_.root), *watcherQueue_, kWatchDebounce, verify,
                          environment_.logSink);
    stateWatcher_.emplace(support_ / SessionStore::fileName, *watcherQueue_, kWatchDebounce, verify,
                          environment_.logSink);
    filterRulesListener_.emplace(
        filterRules_,
        FilterRulesListener::Settings{
            .socketPath = socketFor(FilterIdentity::rulesMachServiceName(), environment_.root),
            // The filter runs as root; one started by a user could report whatever that user wants.
            .checkPeer = platform::requirePeer(
                environment_.codeChecker, requirement(CodeSigningRequirement::forFilter()), platform::PeerUser::root),
            .makeQueue = environment_.makeConnectionQueue,
            .logSink = environment_.logSink,
            .inherited = inheritedSocket(socketFor(FilterIdentity::rulesMachServiceName(), environment_.root)),
        });
}

// The listeners and timers go first, so that nothing reaches the objects they serve while those go.
MirelundDaemonMain::~MirelundDaemonMain() {
    listener_.reset();
    filterRulesListener_.reset();
    stateWatcher_.reset();
    hostsWatcher_.reset();
    wakeObserver_.reset();
    ticker_.reset();
}

platform::UniqueFd MirelundDaemonMain::inheritedSocket(const std::filesystem::path& socketPath) const {
    return environment_.inheritedSocket ? environment_.inheritedSocket(socketPath) : platform::UniqueFd();
}

BlockController MirelundDaemonMain::blockController() const {
    return BlockController{.hostsFile = HostsFile(hostsFile_, daemonLogger(environment_, "block")),
                           .flushesDNS = true,
                           .runTool = environment_.runTool,
                           .logSink = environment_.logSink};
}

DaemonRequestHandler& MirelundDaemonMain::handler() {
    std::call_once(handlerBuilt_, [this] {
        handler_ = std::make_shared<DaemonRequestHandler>(DaemonRequestHandler::Collaborators{
            .coordinator = coordinator_,
            .blockController = blockController(),
            .filterStatus = [this] { return filterRules_->status(); },
            .clock = environment_.clock,
            .bundle = environment_.bundle,
            .logSink = environment_.logSink,
            .awaitLaunch = [this] { launched_.wait(); },
        });
    });
    return *handler_;
}

std::expected<void, platform::InstanceLockError> MirelundDaemonMain::run() {
    log_.notice(fmt::format("MirelundDaemon starting, uid={}", ::getuid()));
    // Before anything is read or written: a second daemon would take over the first one's sockets and rewrite
    // its session file against it. The lock in the runtime folder comes first: careless root may remove the state
    // folder, and with it the lock held there, while this daemon runs.
    if (auto taken = takeInstanceLocks(); !taken) {
        log_.error(fmt::format("not starting, and leaving everything as it is: {}", taken.error().reason));
        return taken;
    }
    // The application's connection is taken and checked while the launch settles the stored session (its
    // requests wait for that), so that a client started with the daemon waits only for what its request needs.
    // Both listeners exist before the first tick, which keeps them bound.
    (void)handler();
    listener_.emplace(
        handler_,
        DaemonListener::Settings{
            .socketPath = socketFor(DaemonIdentity::machServiceName, environment_.root),
            .checkPeer = platform::requirePeer(environment_.codeChecker, requirement(CodeSigningRequirement::forApp())),
            .makeQueue = environment_.makeConnectionQueue,
            .logSink = environment_.logSink,
            .inherited = inheritedSocket(socketFor(DaemonIdentity::machServiceName, environment_.root)),
        });
    startServingTheApp();
    removeLeftovers();
    const auto launched = coordinator_.reconcileOnLaunch();
    logLaunch(launched);
    sessionStore_.reconcileKeeper();
    launched_.count_down();
    ticker_->start(launched);
    wakeObserver_->start();
    hostsWatcher_->start();
    stateWatcher_->start();
    startServingTheFilter();
    filterWatch_.link().ring();
    return {};
}

void MirelundDaemonMain::startServingTheApp() {
    if (auto started = listener_->start(); !started) {
        log_.error(fmt::format("could not serve the app: {}", started.error().describe()));
    }
}

void MirelundDaemonMain::startServingTheFilter() {
    if (auto started = filterRulesListener_->start(); !started) {
        log_.error(fmt::format("could not serve the filter: {}", started.error().describe()));
    }
}

void MirelundDaemonMain::holdAccepting() {
    listener_->holdAccepting();
    filterRulesListener_->holdAccepting();
}

void MirelundDaemonMain::acceptAgain() {
    listener_->acceptAgain();
    filterRulesListener_->acceptAgain();
}

std::expected<void, platform::InstanceLockError> MirelundDaemonMain::takeInstanceLocks() {
    auto running = platform::InstanceLock::claim(platform::runtimeFolder(environment_.root) / "daemon", "daemon");
    auto claimed = running ? platform::InstanceLock::claim(support_, "daemon") : std::unexpected(running.error());
    if (!claimed) return std::unexpected(claimed.error());
    const std::scoped_lock lock(instanceMutex_);
    running_.emplace(std::move(*running));
    instance_.emplace(std::move(*claimed));
    return {};
}

void MirelundDaemonMain::releaseInstanceLocks() {
    const std::scoped_lock lock(instanceMutex_);
    instance_.reset();
    running_.reset();
}

void MirelundDaemonMain::keepInstanceLock() {
    using Kept = platform::InstanceLock::Kept;
    const std::scoped_lock lock(instanceMutex_);
    if (!instance_) return;
    for (auto* held : {&*running_, &*instance_}) {
        const auto kept = held->keep();
        if (!kept) {
            log_.fault(fmt::format("lost {} to another daemon, which now runs beside this one: {}",
                                   held->folder().string(), kept.error().reason));
        } else if (*kept != Kept::unchanged) {
            log_.error(fmt::format("took the {} back: {} was {} while the daemon ran",
                                   held == &*instance_ ? "state folder" : "lock folder", held->folder().string(),
                                   *kept == Kept::madeAgain ? "removed" : "replaced"));
        }
    }
}

void MirelundDaemonMain::keepListening() {
    if (auto kept = filterRulesListener_->keepBound(); !kept) {
        log_.error(fmt::format("could not serve the filter: {}", kept.error().describe()));
    }
    if (auto kept = listener_->keepBound(); !kept) {
        log_.error(fmt::format("could not serve the app: {}", kept.error().describe()));
    }
}

void MirelundDaemonMain::removeLeftovers() {
    const std::string state[] = {fmt::format(".{}-", SessionStore::fileName),
                                 fmt::format(".{}-", ScheduleStore::fileName),
                                 fmt::format(".{}-", PfReferenceStore::fileName)};
    const std::string_view stateNames[] = {state[0], state[1], state[2]};
    const std::string_view hostsNames[] = {HostsFile::temporaryPrefix};
    for (const auto& [folder, prefixes] :
         {std::pair{support_, std::span<const std::string_view>(stateNames)},
          std::pair{hostsFile_.parent_path(), std::span<const std::string_view>(hostsNames)}}) {
        for (const auto& name : removeLeftoverTemporaries(folder, prefixes))
            log_.notice(fmt::format("removed {} that a write cut short left in {}", name, folder.string()));
    }
}

void MirelundDaemonMain::logLaunch(const SessionCoordinator::Outcome& outcome) {
    using Kind = SessionCoordinator::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::running: {
        const auto& state = *outcome.state;
        const auto left = static_cast<long>(std::trunc(std::max(0.0, state.totalDuration - state.consumed)));
        log_.notice(fmt::format("launch: session {} resumed, {}s left", state.id.text(), left));
        break;
    }
    case Kind::ended:
        log_.notice(fmt::format("launch: session {} had expired and was cleared", outcome.state->id.text()));
        break;
    case Kind::stuck:
        log_.fault(fmt::format("launch reconcile FAILED — a block may be stuck; trying again at every tick: {}",
                               message(*outcome.error)));
        break;
    case Kind::idle: log_.notice("launch: no session"); break;
    }
}

RequestQuiet MirelundDaemonMain::sinceLastRequest() {
    return {handler().lastRequest(), environment_.clock.continuous()};
}

void MirelundDaemonMain::retireIfReplaced() {
    const Handover handover{
        .verdict = [this] { return replacementCheck_.replacement(); },
        .stillServable = [this] { return replacementCheck_.stillServable(); },
        .isStuck = [this] { return coordinator_.isStuck(); },
        .sinceLastRequest = [this] { return sinceLastRequest(); },
        .whileSettled = [this](const std::function<void(bool)>& step) { return coordinator_.whileSettled(step); },
        .retire =
            [this](bool sessionInForce, bool servable) {
                Handover::logRetiring(log_, sessionInForce, servable);
                const auto& successor = environment_.executable.path;
                // The successor takes the locks; they are taken back should it not serve. New connections wait
                // at the sockets for it: on the sockets a service manager handed over, which both then hold, this
                // daemon would take connections only to drop them as it ends.
                releaseInstanceLocks();
                holdAccepting();
                if (auto handed = environment_.handOver(successor); !handed) {
                    log_.error(fmt::format("could not start the daemon at {} — staying: {}", successor.string(),
                                           handed.error()));
                    if (auto taken = takeInstanceLocks(); !taken)
                        log_.fault(
                            fmt::format("could not take the single-instance locks back: {}", taken.error().reason));
                    keepListening();
                    acceptAgain();
                }
            },
    };
    Handover::logDeferral(log_, handover.run());
}

void MirelundDaemonMain::retireIfIdle() {
    const bool hasSession = coordinator_.current().has_value();
    const bool isStuck = coordinator_.isStuck();
    const auto quiet = sinceLastRequest();
    const bool hasSchedules = coordinator_.hasSchedules();
    if (!IdleExitPolicy::shouldExit(hasSession, isStuck, quiet, hasSchedules)) {
        log_.notice(fmt::format("staying up: session={} stuck={} schedules={} sinceLastRequest={}s", hasSession,
                                isStuck, hasSchedules, static_cast<long>(quiet.seconds())));
        return;
    }
    log_.notice(fmt::format("idle for {}s with no session — exiting; launchd starts us again on the next message",
                            static_cast<long>(IdleExitPolicy::idlePeriod)));
    // A start that landed after the reading above would leave its block with no daemon. New connections wait
    // at the sockets from here, for the next daemon should this one go; a start on a connection already open
    // either holds the mutation lock now, and the decision made again under it sees its session, or waits for
    // the lock and ends with the process, unanswered and with nothing blocked. The open connections stay
    // open: cutting them would fail the next request of a client this daemon goes on serving.
    holdAccepting();
    bool exited = false;
    (void)coordinator_.whileSettled([&](bool sessionInForce) {
        if (!IdleExitPolicy::shouldExit(sessionInForce, false, sinceLastRequest(), coordinator_.hasSchedules())) {
            return;
        }
        packetFilter_.uncut(EnableReference::release);
        environment_.exitProcess();
        exited = true;
    });
    if (exited) return;
    log_.notice("idle exit called off: a request came in while it was decided — serving again");
    acceptAgain();
}

} // namespace mirelund::daemon
