#include "MirelundKeeper/KeeperAgent.h"

#include "MirelundCore/Identities.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>

namespace mirelund::keeper {
namespace {

constexpr auto kTickInterval = std::chrono::seconds(1);

// Only a Boolean true marks an update relaunch; anything else stored there counts as absent.
bool readsAsTrue(const std::optional<Json>& value) { return value && value->is_boolean() && value->get<bool>(); }

// Only a number is a power-off mark, in seconds since 1970.
std::optional<Date> readsAsDate(const std::optional<Json>& value) {
    if (!value || !value->is_number()) return std::nullopt;
    return Date::fromUnixSeconds(value->get<double>());
}

} // namespace

KeeperAgent::KeeperAgent(KeeperEnvironment environment)
    : environment_(std::move(environment)), log_(environment_.logSink, LogSubsystem::keeper(), "keeper"),
      startedAt_(environment_.clock.wallClock()), startedContinuous_(environment_.clock.continuous()),
      self_(std::make_shared<KeeperAgent*>(this)) {}

KeeperAgent::~KeeperAgent() {
    timer_.cancel();
    watched_.reset();
}

void KeeperAgent::start() {
    log_.notice("keeper started");
    std::weak_ptr<KeeperAgent*> self = self_;
    timer_ = environment_.mainQueue.schedule(platform::TimerSpec{kTickInterval, kTickInterval, {}}, [self] {
        if (auto agent = self.lock()) (*agent)->tick();
    });
    tick();
}

Date KeeperAgent::now() const { return startedAt_ + (environment_.clock.continuous() - startedContinuous_); }

void KeeperAgent::tick() {
    if (ended_) return;
    const Date now = this->now();
    std::erase_if(exited_, [&](pid_t pid) { return !environment_.isAlive(pid); });
    const auto app = runningMirelund();
    if (app) backoff_.running(now);
    if (readsAsTrue(environment_.readAppPreference(Keeper::updateRelaunchKey)) && !app) {
        if (!updatingSince_) updatingSince_ = now;
    } else {
        updatingSince_.reset();
    }
    // The mark is a wall-clock time: it is placed on the keeper's own time by its age on the wall clock, so the
    // policy sees it as old as the wall clock says and its own waits untouched by a clock that was set.
    auto poweringOff = readsAsDate(environment_.readAppPreference(Keeper::poweringOffKey));
    if (poweringOff) poweringOff = now - (environment_.clock.wallClock() - *poweringOff);
    const Keeper::Facts facts{
        .markerExists = environment_.markerExists(),
        .mirelundRunning = app.has_value(),
        .updatingSince = updatingSince_,
        .poweringOffSince = poweringOff,
        .keeperStartedAt = startedAt_,
        .backoff = backoff_,
        .now = now,
    };
    switch (Keeper::step(facts)) {
    case Keeper::Step::exit:
        log_.notice("no block with apps, exiting");
        end();
        environment_.exitProcess(0);
        return;
    case Keeper::Step::watch: (void)watch(*app); return;
    case Keeper::Step::wait: return;
    case Keeper::Step::open: open(); return;
    }
}

std::optional<pid_t> KeeperAgent::runningMirelund() const {
    const auto live = [&](pid_t pid) { return !exited_.contains(pid) && environment_.isAlive(pid); };
    if (const auto answered = environment_.runningApplication(); answered && live(*answered)) return answered;
    if (watched_ && live(watched_->pid)) return watched_->pid;
    return std::nullopt;
}

std::expected<void, platform::WatchError> KeeperAgent::watch(pid_t pid) {
    if (watched_ && watched_->pid == pid) return {};
    watched_.reset();
    std::weak_ptr<KeeperAgent*> self = self_;
    auto source = environment_.watchExit(pid, [self, pid] {
        if (auto agent = self.lock()) (*agent)->exited(pid);
    });
    if (!source) return std::unexpected(source.error());
    watched_ = Watched{pid, std::move(*source)};
    return {};
}

void KeeperAgent::exited(pid_t pid) {
    if (ended_) return;
    log_.notice("Mirelund quit");
    watched_.reset();
    exited_.insert(pid);
    backoff_.ended(now());
}

void KeeperAgent::open() {
    const Date now = this->now();
    if (openingSince_ && now - *openingSince_ < openGuard) return;
    openingSince_ = now;
    backoff_.opened(now);
    log_.notice("opening Mirelund");
    std::weak_ptr<KeeperAgent*> self = self_;
    auto& queue = environment_.mainQueue;
    environment_.launcher.launch(environment_.application, {std::string(Keeper::keptArgument)},
                                 [self, &queue](std::expected<pid_t, platform::LaunchError> outcome) mutable {
                                     queue.post([self, outcome = std::move(outcome)]() mutable {
                                         if (auto agent = self.lock()) (*agent)->opened(std::move(outcome));
                                     });
                                 });
}

void KeeperAgent::opened(std::expected<pid_t, platform::LaunchError> outcome) {
    if (ended_) return;
    openingSince_.reset();
    if (outcome) {
        // An application that ended before it could be watched has quit all the same, and is counted so;
        // else an application that fails at once would be opened again at every check.
        if (auto watching = watch(*outcome); !watching && watching.error().errorNumber == ESRCH) exited(*outcome);
        return;
    }
    log_.error(fmt::format("opening Mirelund failed: {}", outcome.error().describe()));
    backoff_.ended(now());
}

void KeeperAgent::end() {
    ended_ = true;
    timer_.cancel();
    watched_.reset();
}

std::filesystem::path applicationExecutable(const std::filesystem::path& keeperExecutable) {
    return keeperExecutable.parent_path() / applicationExecutableName;
}

} // namespace mirelund::keeper
