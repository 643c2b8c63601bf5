/*
 * Holds the daemon's last reported session and reckons countdown, consumed time and phase from it
 * between reads. `run` reckons on a timer and calls `refresh` once the time is used up, while
 * `listen` calls it on doorbell rings. `refresh` stores the answer, recomputes, updates the
 * first-block flags, may announce an end and plans the next look. The session and `fetchedAt_`
 * change together, followed by `recompute`, or the derived values would describe an older session.
 * Everything shares the main queue, yet members can change during an await, so whatever must
 * survive one is copied first.
 */
#include "DaemonClient/SessionMonitor.h"

#include "DaemonClient/AlarmsKey.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/SystemTimeSource.h"
#include "Platform/Runtime/Cancellation.h"
#include "Platform/Runtime/OneShot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cmath>

// GCC 12 misreads Asio's coroutine frames, allocated by its own operator new and freed by it, as mismatched
// once a read's awaited frames are inlined into it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace mirelund::app {

using namespace std::chrono_literals;

namespace {

// A session adopted during an idle sleep waits up to 5 s for the loop to begin its one-second
// passes; `adopt` reckons the first values itself.
constexpr auto kIdlePass = 5s;
constexpr auto kSessionPass = 1s;

// Waits on a one-shot that nothing completes, so the sleep has no end of its own. A monitor given
// this as its sleep makes one pass of `run` and then stays parked.
boost::asio::awaitable<void> sleepingUntilCancelled(platform::Duration) {
    platform::OneShot<bool> never;
    (void)co_await never.wait();
}

using SessionAnswer = DaemonResult<std::optional<SessionState>>;

// The answer, or what interrupted the asking.
boost::asio::awaitable<std::pair<std::optional<SessionAnswer>, std::exception_ptr>>
attempted(boost::asio::awaitable<SessionAnswer> asking) {
    // The exception leaves as a value so that `refresh` can tell a cancellation from other
    // failures and do its bookkeeping for both. Exactly one half of the pair is filled.
    try {
        co_return std::pair{std::optional(co_await std::move(asking)), std::exception_ptr()};
    } catch (...) { co_return std::pair{std::optional<SessionAnswer>(), std::current_exception()}; }
}

// A timeout or an unreadable reply is not a refusal, so `refresh` handles it without setting the
// handover mark.
[[nodiscard]] bool isRefusal(const DaemonRequestError& error) {
    const auto* connection = std::get_if<DaemonConnectionError>(&error);
    return connection != nullptr && connection->kind == DaemonConnectionError::Kind::refused;
}

} // namespace

// The disabled component makes `listen` skip its reads and keeps a plain failure from asking for a
// look. Both notice preferences answer true, but no notice is ever supplied, so nothing is posted.
SessionMonitorSurroundings SessionMonitorSurroundings::quiet() {
    return {
        .componentEnabled = [] { return false; },
        .hostsState = [] { return HostsRegionState::unreadable; },
        .dueBreak = [](const SessionState&, double, const std::set<std::string>&,
                       Date) { return std::optional<BreakNotification>(); },
        .endNotice = [](const SessionState&, double) { return std::optional<SessionEndNotification>(); },
        .postBreak = [](BreakNotification) -> boost::asio::awaitable<void> { co_return; },
        .postSessionEnd = [](SessionEndNotification) -> boost::asio::awaitable<void> { co_return; },
        .notifiesWhenSessionEnds = [] { return true; },
        .notifiesOnBreaks = [] { return true; },
        .hasSeenBlock = [] { return std::optional<bool>(); },
        .setHasSeenBlock = [](bool) {},
        .firstBlockEnd = [] { return std::optional<std::string>(); },
        .setFirstBlockEnd = [](std::string) {},
    };
}

// Reports that nobody supplied the surroundings, then carries on with the quiet ones: a monitor
// built on them follows sessions but posts nothing.
SessionMonitorSurroundings SessionMonitorSurroundings::liveValue(const platform::DependencyValues& values) {
    values.reportIssue(unimplementedIssue("SessionMonitorSurroundings"));
    return quiet();
}

SessionMonitor::SessionMonitor(Settings settings)
    : settings_(std::move(settings)), followUp_(std::make_shared<HandoverFollowUp>()) {}

SessionMonitor::SessionMonitor(DaemonSessionClient daemon, SessionDoorbellClient doorbell)
    : SessionMonitor(Settings{
          .daemon = std::move(daemon),
          .doorbell = std::move(doorbell),
          .timeSource = std::make_shared<SystemTimeSource>(),
          .now = [] { return SystemTimeSource().wallClock(); },
          .sleep = sleepingUntilCancelled,
          .sleepForLook = sleepingUntilCancelled,
          .surroundings = SessionMonitorSurroundings::quiet(),
      }) {}

// The look's action holds the monitor weakly, so a pending look does not keep it alive; cancelling
// ends the wait too.
SessionMonitor::~SessionMonitor() { followUp_->cancelLook(); }

std::optional<double> SessionMonitor::untilNextChange() const {
    mainQueueOnly_.check();
    const auto& consumed = consumed_.get();
    const auto& phase = phase_.get();
    if (!consumed || !phase) return std::nullopt;
    // `until` lies on the scale of consumed seconds, not of dates: a phase that runs until 1500
    // with 1380 consumed has 120 s left.
    return std::max(phase->until - *consumed, 0.0);
}

bool SessionMonitor::isOnBreak() const {
    mainQueueOnly_.check();
    const auto& phase = phase_.get();
    return phase && phase->isOnBreak();
}

bool SessionMonitor::showsBreak() const {
    mainQueueOnly_.check();
    const auto& hosts = hostsWhileStranded_.get();
    if (!hosts) return isOnBreak();
    switch (*hosts) {
    case HostsRegionState::blocking: return false;
    case HostsRegionState::open: return true;
    case HostsRegionState::absent:
    case HostsRegionState::unreadable: break;
    }
    // The hosts file gave no usable word, so the session's stored phase decides, not the reckoned
    // `phase_` that `isOnBreak()` of the monitor uses.
    const auto& session = session_.get();
    return session && session->isOnBreak();
}

std::optional<std::string> SessionMonitor::menuBarText() const {
    mainQueueOnly_.check();
    auto left = untilNextChange();
    if (!left) left = remaining_.get();
    if (!left) return std::nullopt;
    // Rounding up keeps "0s" away while any time is left: 0.3 shows "1s" and 59.2 becomes 60,
    // shown as "1m". The divisions below then drop the rest, so 119 shows "1m" and 3725 shows "1h
    // 2m".
    const auto whole = static_cast<long long>(std::ceil(*left));
    if (whole < 60) return std::to_string(whole) + "s";
    if (whole < 3600) return std::to_string(whole / 60) + "m";
    return std::to_string(whole / 3600) + "h " + std::to_string(whole % 3600 / 60) + "m";
}

// With a tick at 1000, a reply read at 1011 and the clock now at 1012, the same boot gives 12 s;
// were the boot identifiers different, the result would be 1 s.
double SessionMonitor::elapsed(const SessionState& session, std::optional<double> fetchedAt) const {
    const auto& time = *settings_.timeSource;
    const auto& boot = session.lastTick.bootID;
    // Within the boot the daemon last ticked in, its own clock says how long ago that was, however late the
    // read came; across boots only the moment of the read is known.
    if (!boot.empty() && boot == time.bootID()) return std::max(time.continuous() - session.lastTick.continuous, 0.0);
    if (!fetchedAt) return 0;
    return std::max(time.continuous() - *fetchedAt, 0.0);
}

void SessionMonitor::recompute() {
    const auto& session = session_.get();
    if (!session || !fetchedAt_) {
        // All three are cleared together, so no observer keeps a countdown or phase of a forgotten
        // session.
        remaining_.set(std::nullopt);
        consumed_.set(std::nullopt);
        phase_.set(std::nullopt);
        return;
    }
    const double gone = elapsed(*session, fetchedAt_);
    // With 3600 in total, 3500 consumed and 130 gone, consumed stops at 3600 and remaining at 0.
    // The cap keeps the phase lookup inside the session, and the exact zero is what `run` tests
    // for.
    const double consumed = std::min(session->consumed + gone, session->totalDuration);
    remaining_.set(std::max(std::max(session->totalDuration - session->consumed, 0.0) - gone, 0.0));
    consumed_.set(consumed);
    phase_.set(session->phase(consumed));
}

void SessionMonitor::noteBlockSeen() {
    const auto& surroundings = settings_.surroundings;
    // An unset preference also differs from `true`, so it is written; once the stored value reads
    // true, later calls skip the write.
    if (session_.get() && surroundings.hasSeenBlock() != true) surroundings.setHasSeenBlock(true);
}

void SessionMonitor::noteFirstBlockEnded() {
    const auto& surroundings = settings_.surroundings;
    // An absent value does not equal "waiting", so only a block that was waited for and has been
    // seen moves on to "ended".
    if (surroundings.firstBlockEnd() == "waiting" && surroundings.hasSeenBlock() == true)
        surroundings.setFirstBlockEnd("ended");
}

void SessionMonitor::adopt(std::optional<SessionState> state) {
    mainQueueOnly_.check();
    // Set along with the session, because `recompute` treats either one missing as no session at
    // all.
    fetchedAt_ = state ? std::optional(settings_.timeSource->continuous()) : std::nullopt;
    session_.set(std::move(state));
    recompute();
    noteBlockSeen();
}

boost::asio::awaitable<SessionRead> SessionMonitor::refresh() {
    mainQueueOnly_.check();
    const auto executor = co_await boost::asio::this_coro::executor;
    // Both are copied before the await: `adopt` or another `refresh` may replace the members while
    // the daemon answers, and an end notice must describe the session known before this read.
    const auto previous = session_.get();
    const auto previousFetchedAt = fetchedAt_;

    auto [read, interrupted] = co_await attempted(settings_.daemon.currentSession());
    if (interrupted && platform::isCancellation(interrupted)) {
        // The caller is going away: its next suspension ends it. Nothing was learnt, so nothing is planned.
        recompute();
        noteBlockSeen();
        co_return SessionRead{};
    }

    // `read` is empty after an exception, `*read` is false for an error reply, and the answer
    // inside is empty when no session runs. Exceptions other than a cancellation thus take the
    // failure path below and come back as `unknown`.
    if (read && *read) {
        auto answer = std::move(**read);
        const bool running = answer.has_value();
        fetchedAt_ = running ? std::optional(settings_.timeSource->continuous()) : std::nullopt;
        session_.set(answer);
        // Any readable answer settles an unanswered start and overrides the hosts file's state,
        // even when it says that no session runs.
        unansweredStart_.set(std::nullopt);
        hostsWhileStranded_.set(std::nullopt);
        recompute();
        noteBlockSeen();
        if (!running) {
            noteFirstBlockEnded();
            // Reached only when the daemon reports no session, so a session replaced by another
            // gets no end notice. The new state is stored already, so observers see the end while
            // the notice is being posted.
            if (previous && previousFetchedAt) co_await announceEnd(*previous, *previousFetchedAt);
        }
        planLook(executor, false, false);
        if (!running) co_return SessionRead{SessionRead::Kind::none, std::nullopt};
        co_return SessionRead{SessionRead::Kind::running, std::move(answer)};
    }

    // Whatever went wrong, the session is no longer known. An answer that could not be read counts here too: it
    // is no word that the session ended, so it must announce no end and must not mark the first block over.
    const bool refused = read && isRefusal(read->error());
    session_.set(std::nullopt);
    fetchedAt_.reset();
    // Must precede `planLook`, which reads the mark to time the looks after a refusal.
    if (refused && !handoverDueSince_.get()) handoverDueSince_.set(settings_.now());
    recompute();
    noteBlockSeen();
    planLook(executor, refused, true);
    co_return SessionRead{};
}

boost::asio::awaitable<void> SessionMonitor::announceEnd(SessionState previous, double previousFetchedAt) {
    const auto& surroundings = settings_.surroundings;
    if (!surroundings.notifiesWhenSessionEnds()) co_return;
    // Time gone since the last tick, less what was left then: with 100 s left and 130 s gone the
    // end is 30 s overdue. A negative figure means that the session ended before its time.
    const double overdue =
        elapsed(previous, previousFetchedAt) - std::max(previous.totalDuration - previous.consumed, 0.0);
    auto notice = surroundings.endNotice(previous, overdue);
    if (!notice || announcedEnd_ == previous.id) co_return;
    // Recorded before the await, since another `refresh` could run during the post and announce
    // the same end again.
    announcedEnd_ = previous.id;
    co_await surroundings.postSessionEnd(std::move(*notice));
}

void SessionMonitor::planLook(const boost::asio::any_io_executor& executor, bool refused, bool failed) {
    // A mark left by an earlier refusal must not time the look after a plain failure, so the date
    // is passed on only for a refusal.
    const auto due = refused ? handoverDueSince_.get() : std::nullopt;
    // A refusal asks for a look without consulting the component; any other failure does so only
    // while it is enabled, and a success never does.
    const bool lookAfterFailure = refused ? failed : failed && settings_.surroundings.componentEnabled();
    followUp_->plan(
        lookAfterFailure, due, settings_.now(), settings_.sleepForLook,
        [weakMonitor = weak_from_this()]() -> boost::asio::awaitable<void> {
            // The monitor owns the follow-up, so a strong pointer held by the waiting look would
            // form a cycle. Locking here keeps the monitor alive until the read is done.
            if (auto monitor = weakMonitor.lock()) (void)co_await monitor->refresh();
        },
        executor);
}

void SessionMonitor::daemonReported(const DaemonHealth& health, const std::string& appBuild, const Now& now) {
    mainQueueOnly_.check();
    // A daemon that reports no build counts as a different one, so it sets the mark unless it runs
    // a session.
    if ((health.build && *health.build == appBuild) || health.hasActiveSession) {
        handoverDueSince_.set(std::nullopt);
        return;
    }
    if (!handoverDueSince_.get()) handoverDueSince_.set(now());
}

void SessionMonitor::daemonRefused(const Now& now) {
    mainQueueOnly_.check();
    if (!handoverDueSince_.get()) handoverDueSince_.set(now());
}

void SessionMonitor::startWentUnanswered(platform::Duration after) {
    mainQueueOnly_.check();
    unansweredStart_.set(after);
}

boost::asio::awaitable<void> SessionMonitor::daemonAnswered() {
    mainQueueOnly_.check();
    if (!unansweredStart_.get()) co_return;
    // Cleared before the read, so a second answer arriving meanwhile returns at once; a failed
    // read does not bring the mark back.
    unansweredStart_.set(std::nullopt);
    (void)co_await refresh();
}

void SessionMonitor::noteComponent(bool enabled) {
    mainQueueOnly_.check();
    if (!enabled && session_.get()) {
        // The state is read for this call only and does not follow later changes of the file. A
        // successful `refresh` drops it, and `showsBreak` then goes by the reckoned phase again.
        hostsWhileStranded_.set(settings_.surroundings.hostsState());
    } else {
        hostsWhileStranded_.set(std::nullopt);
    }
}

boost::asio::awaitable<void> SessionMonitor::announceBreak() {
    mainQueueOnly_.check();
    const auto& surroundings = settings_.surroundings;
    if (!surroundings.notifiesOnBreaks()) co_return;
    // Both are references into the observed members. Nothing suspends before `dueBreak` has used
    // them; an await in between would let another read change what they refer to.
    const auto& session = session_.get();
    const auto& consumed = consumed_.get();
    if (!session || !consumed) co_return;
    auto notice = surroundings.dueBreak(*session, *consumed, postedBreaks_, settings_.now());
    if (!notice) co_return;
    // Handled whether or not it is posted: a notice dropped while the component is off stays dropped.
    postedBreaks_.insert(notice->id);
    if (surroundings.componentEnabled()) co_await surroundings.postBreak(std::move(*notice));
}

boost::asio::awaitable<void> SessionMonitor::run() {
    mainQueueOnly_.check();
    try {
        for (;;) {
            // `refresh` absorbs a cancellation and returns `unknown`, so the loop must look at the
            // state itself to stop.
            const auto state = co_await boost::asio::this_coro::cancellation_state;
            if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
            recompute();
            if (!session_.get()) {
                co_await settings_.sleep(kIdlePass);
                continue;
            }
            // The comparison with exact zero works because `recompute` clamps to it. While the
            // daemon still reports the used-up session, each pass reads again.
            if (remaining_.get() == 0.0) (void)co_await refresh();
            // The read above may have forgotten the session; `announceBreak` checks for one itself
            // and then does nothing.
            co_await announceBreak();
            co_await settings_.sleep(kSessionPass);
        }
    } catch (...) {
        // A pass cut short by cancellation ends the loop; nothing else is thrown here.
        if (!platform::isCancellation(std::current_exception())) throw;
    }
}

boost::asio::awaitable<void> SessionMonitor::listen() {
    mainQueueOnly_.check();
    // Subscribed first, so that no ring between the first read and the loop is lost.
    auto rings = settings_.doorbell.rings();
    // Does not depend on a ring, so even a stream that has already ended allows this one read
    // before the loop exits.
    if (settings_.surroundings.componentEnabled()) (void)co_await refresh();
    while (co_await rings.next()) {
        // A ring taken while the component is disabled is dropped; the loop makes no later read on
        // its behalf.
        if (settings_.surroundings.componentEnabled()) (void)co_await refresh();
    }
}

namespace {

[[nodiscard]] std::shared_ptr<SessionMonitor> made(const platform::DependencyValues& values) {
    const auto time = values[timeSource];
    // The passes and the looks count through suspend, so that a look due during a sleep comes at the wake.
    const auto sleep = [waits = values[alarms]](platform::Duration delay) { return waits->sleep(delay); };
    // Shared ownership is required: `planLook` uses `weak_from_this`, which would be empty
    // otherwise and turn each look into a no-op.
    return std::make_shared<SessionMonitor>(SessionMonitor::Settings{
        .daemon = values[daemonSession],
        .doorbell = values[sessionDoorbell],
        .timeSource = time,
        .now = [time] { return time->wallClock(); },
        .sleep = sleep,
        .sleepForLook = sleep,
        .surroundings = values[sessionMonitorSurroundings],
    });
}

} // namespace

SessionMonitorKey::Value SessionMonitorKey::liveValue(const platform::DependencyValues& values) { return made(values); }

SessionMonitorKey::Value SessionMonitorKey::testValue(const platform::DependencyValues& values) {
    values.reportIssue("A test that touches the session monitor injects one. The shared one keeps the dependencies "
                       "of whoever resolved it first, so two worlds in one test would silently share the first "
                       "world's daemon.");
    // The report does not stop the making: the caller still gets a working monitor, built on the
    // dependencies passed in here.
    return made(values);
}

SessionMonitorKey::Value SessionMonitorKey::previewValue(const platform::DependencyValues& values) {
    values.reportIssue("A preview that touches the session monitor injects one, with withSharedObjects. The shared "
                       "one keeps the dependencies of whichever preview resolved it first, so every preview after "
                       "it would draw the first one's session.");
    // As in the test form, the monitor is returned despite the report.
    return made(values);
}

} // namespace mirelund::app

#pragma GCC diagnostic pop
