/*
 * Runs one planning task beside a loop that waits for wake-ups. run starts the plan and replaces
 * it on each wake-up; inside the plan, keepCalling goes from start to start, sleeping until the
 * notice and then letting postIfDue check everything again. A new plan searches from the current
 * time, and postedID_ outlives the old one to prevent a second post.
 */
#include "AppFeature/Schedules/LastCallService.h"

#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Runtime/AsyncStream.h"
#include "Platform/Runtime/Cancellation.h"

#include <array>
#include <chrono>
#include <cmath>

namespace mirelund::app {
namespace {

// Rounded up, so that the wall clock has reached `date` when the alarm rings.
[[nodiscard]] platform::WallTime lastCallMoment(Date date) {
    // sleep trusts an alarm that reports its moment as reached and does not measure again, so
    // rounding down could end the wait a fraction early.
    return platform::WallTime(std::chrono::ceil<platform::Duration>(std::chrono::duration<double>(date.unixSeconds())));
}

} // namespace

LastCallService::LastCallService(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      notifiesBeforeSchedules_(dependencies_.sharedValues, app::notifiesBeforeSchedules) {}

void LastCallService::refresh() {
    // Dropping the group cancels its task, which ends at its next suspension.
    plan_ = std::make_unique<platform::TaskGroup>(dependencies_.clock, dependencies_.log);
    // The service must be owned by a shared_ptr, or this weak pointer is empty and the plan ends
    // at once.
    plan_->spawn("last call", planning(weak_from_this()));
}

boost::asio::awaitable<void> LastCallService::planning(std::weak_ptr<LastCallService> service) {
    auto self = service.lock();
    if (!self) co_return;
    co_await self->keepCalling();
}

boost::asio::awaitable<void> LastCallService::run() {
    refresh();
    auto [wakeUps, feed] = platform::makeStream<bool>(1);
    constexpr std::array kWakeUps{platform::Notifications::applicationDidBecomeActive, schedulesChanged,
                                  platform::Notifications::systemClockDidChange,
                                  platform::Notifications::systemTimeZoneDidChange};
    std::vector<platform::Cancellable> observers;
    for (const auto name : kWakeUps)
        observers.push_back(dependencies_.center.observe(name, [feed] { feed.yield(true); }));
    try {
        while (co_await wakeUps.next()) refresh();
    } catch (...) {
        // plan_ belongs to the service, not to this coroutine, so without the reset a cancelled
        // run would leave its plan going.
        plan_.reset();
        throw;
    }
    plan_.reset();
}

boost::asio::awaitable<void> LastCallService::keepCalling() {
    // Without the background component no scheduled block comes to announce.
    if (!dependencies_.componentEnabled()) co_return;
    auto after = dependencies_.date();
    for (;;) {
        // Read again for each start, so a long-lived plan does not work from an old set.
        const auto set = co_await dependencies_.schedules.schedules();
        if (!set) co_return;
        const auto planned = LastCall::next(set->schedules, after, dependencies_.calendar());
        if (!planned) co_return;
        // A moment already past still goes on to the check: a plan made at 08:59:30 for a 09:00
        // start can announce it with 30 s left.
        if (co_await sleep(planned->postAt()) == Wake::cancelled) co_return;
        co_await postIfDue(*planned);
        // Strictly past the start just handled, whether or not it was announced.
        after = planned->occurrence;
    }
}

boost::asio::awaitable<LastCallService::Wake> LastCallService::sleep(Date until) {
    if (until - dependencies_.date() <= 0) co_return Wake::alreadyPast;
    for (;;) {
        if (until - dependencies_.date() <= 0) co_return Wake::reached;
        try {
            const auto wake = co_await dependencies_.alarms->waitUntil(lastCallMoment(until));
            if (wake == platform::AlarmWake::reached) co_return Wake::reached;
        } catch (...) {
            // Cancellation becomes a plain result, so keepCalling can end quietly; other errors
            // leave the plan as exceptions.
            if (!platform::isCancellation(std::current_exception())) throw;
            co_return Wake::cancelled;
        }
    }
}

boost::asio::awaitable<void> LastCallService::postIfDue(const LastCall::Planned& planned) {
    auto now = dependencies_.date();
    if (!LastCall::isDue(planned.occurrence, now)) co_return;
    if (postedID_ == LastCall::notification(planned, now).id) co_return;

    // The schedule may have been changed, paused or deleted meanwhile, or another may now start first.
    const auto set = co_await dependencies_.schedules.schedules();
    if (!set) co_return;
    const auto fresh = LastCall::next(set->schedules, now, dependencies_.calendar());
    // The search from `now` must give the same schedule and the same start, so an edit that moves
    // the block drops this notice.
    if (!fresh || fresh->schedule.id != planned.schedule.id || fresh->occurrence != planned.occurrence) co_return;

    // A running block that lasts past the start covers it already.
    const auto session = co_await dependencies_.daemon.currentSession();
    if (!session) co_return;
    if (const auto& running = *session) {
        const double remaining = std::max(0.0, running->totalDuration - running->consumed);
        // With 600 s left in a session and the start 60 s away, nothing is posted; with 50 s left,
        // the notice goes out. A session ending exactly at the start also counts as covering it.
        if (planned.occurrence - now <= remaining) co_return;
    }

    const auto notice = LastCall::notification(planned, now);
    if (!notifiesBeforeSchedules_.get()) co_return;
    // Checked again because the reads above suspend. From here to the assignment nothing does, so
    // no other main-thread task can come between.
    if (postedID_ == notice.id) co_return;
    // Recorded before posting, so a plan started during the post sees it; a post that fails is not
    // repeated for this start.
    postedID_ = notice.id;
    co_await dependencies_.notifications.postLastCall(notice);
}

} // namespace mirelund::app
