/*
 * Shows notices through a notification server and holds back those with a trigger until their
 * time. A request without a trigger goes from add straight to State::show on the bus queue. One
 * with a trigger waits in pending, where planWake arms a single timer for the soonest, and fire
 * moves what is due to the bus. The mutex guards pending, delivered and wake, and is not held
 * while the server is called.
 */
#include "Platform/Notifications/NotificationCentre.h"

#include "Platform/Runtime/OneShot.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace mirelund::platform {

namespace {

// Timers count time that stands still while the machine sleeps, and the wall clock may be set: the centre
// looks again at least this often, and an occurrence found later than this is skipped.
constexpr double kLookAgainSeconds = 60;

// A time-sensitive notice warns of a moment close at hand (the last call comes a minute before its block). It
// stays that long, well past an ordinary notice's few seconds, and is gone once the moment has come. Critical
// urgency would hold it longer still, but most desktops never take a critical notice away.
constexpr std::chrono::seconds kTimeSensitiveStay{60};

ServerNotice serverNotice(const NotificationRequest& request, const NotificationCentre::Settings& settings,
                          std::uint32_t replaces) {
    const auto worded = [&settings](const std::string& text) {
        return settings.wording ? settings.wording(text) : text;
    };
    ServerNotice notice{worded(request.title), worded(request.body), NoticeUrgency::normal, replaces, std::nullopt};
    if (request.level == InterruptionLevel::timeSensitive) notice.expireTimeout = kTimeSensitiveStay;
    return notice;
}

} // namespace

// Shared with the work posted to the bus, which may therefore finish after the centre is gone.
struct NotificationCentre::State {
    explicit State(Settings given) : settings(std::move(given)) {}

    struct Pending {
        NotificationRequest request;
        // Empty when no next occurrence was found: the request stays listed as pending but arms no
        // timer and does not fire.
        std::optional<Date> due;
    };

    Settings settings;
    mutable std::mutex mutex;
    std::vector<Pending> pending;
    // The number the server gave for each identifier's latest notice, so that showing the
    // identifier again replaces that notice.
    std::map<std::string, std::uint32_t> delivered;
    Cancellable wake;

    // On the bus queue.
    std::expected<void, NotificationError> show(const NotificationRequest& request) {
        std::uint32_t replaces = 0;
        {
            std::lock_guard lock(mutex);
            if (auto shown = delivered.find(request.identifier); shown != delivered.end()) replaces = shown->second;
        }
        // Called without the lock, so a slow server does not hold up callers that read or change
        // the lists.
        auto shown = settings.server->notify(serverNotice(request, settings, replaces));
        // On failure delivered keeps its earlier number, which the next attempt can still replace.
        if (!shown) return std::unexpected(shown.error());
        std::lock_guard lock(mutex);
        delivered.insert_or_assign(request.identifier, *shown);
        return {};
    }

    // Under the lock: arms the one timer for the soonest due request, looking again within a minute.
    void planWake(const std::shared_ptr<State>& self) {
        std::optional<Date> soonest;
        for (const auto& each : pending) {
            if (each.due && (!soonest || *each.due < *soonest)) soonest = each.due;
        }
        if (!soonest) {
            wake.cancel();
            return;
        }
        // A request due in an hour waits 60 seconds, and fire then finds nothing due and plans
        // again; one already past due waits 0.
        const double wait = std::clamp(*soonest - settings.now(), 0.0, kLookAgainSeconds);
        wake = settings.timers.postAfter(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait)),
                                         [weak = std::weak_ptr<State>(self)] {
                                             if (auto state = weak.lock()) state->fire(state);
                                         });
    }

    // On the timers' queue.
    void fire(const std::shared_ptr<State>& self) {
        // Filled under the lock and posted after it, because show takes the same mutex, which is
        // not recursive.
        std::vector<NotificationRequest> due;
        {
            std::lock_guard lock(mutex);
            const auto now = settings.now();
            const auto calendar = settings.calendar();
            for (auto each = pending.begin(); each != pending.end();) {
                if (!each->due || *each->due > now) {
                    ++each;
                    continue;
                }
                // An occurrence at 09:00:00 found at 09:00:45 is shown; found at 10:00 after a
                // sleep it is passed over, but still rescheduled or removed below.
                if (now - *each->due <= kLookAgainSeconds) due.push_back(each->request);
                if (each->request.trigger && each->request.trigger->repeats) {
                    // Counted from now, not from the old due time, so several weeks missed in a
                    // row lead to one future occurrence, not a burst of late ones.
                    each->due = nextOccurrence(calendar, *each->request.trigger, now);
                    ++each;
                } else {
                    each = pending.erase(each);
                }
            }
            // Needed even when nothing was due, since the timer that led here is spent.
            planWake(self);
        }
        for (auto& request : due) {
            settings.bus.post([self, request = std::move(request)] { (void)self->show(request); });
        }
    }
};

namespace {

// Not a coroutine: the work is set out here and only the answer is awaited (Platform/Runtime/CoroutineShape.h).
template <typename T, typename Work>
boost::asio::awaitable<T> onBus(std::shared_ptr<NotificationCentre::State> state, SerialQueue& bus, Work work) {
    // The copy in the posted work and this one share a single result. The work is posted when
    // onBus is called, whether or not the caller awaits the answer.
    OneShot<T> answer;
    bus.post([state = std::move(state), answer, work = std::move(work)]() mutable { answer.settle(work(*state)); });
    return answer.wait();
}

// Wraps an answer known at once in the awaitable type that add returns. The value is taken by copy
// so that it lives in the coroutine until awaited.
boost::asio::awaitable<std::expected<void, NotificationError>> ready(std::expected<void, NotificationError> value) {
    co_return value;
}

} // namespace

NotificationCentre::NotificationCentre(Settings settings) : state_(std::make_shared<State>(std::move(settings))) {}

NotificationCentre::~NotificationCentre() {
    // Locked because fire may be setting wake on the timers' queue at this moment.
    std::lock_guard lock(state_->mutex);
    state_->wake.cancel();
}

namespace {

NotificationAuthorization readAuthorization(NotificationCentre::State& state);

} // namespace

boost::asio::awaitable<NotificationAuthorization> NotificationCentre::authorization() const {
    return onBus<NotificationAuthorization>(state_, state_->settings.bus, readAuthorization);
}

// The answer is called on the bus queue, not on the caller's thread.
void NotificationCentre::authorization(std::move_only_function<void(NotificationAuthorization)> answer) const {
    state_->settings.bus.post(
        [state = state_, answer = std::move(answer)]() mutable { answer(readAuthorization(*state)); });
}

namespace {

// Reaching the server counts as permission; the user is not asked, and the reason for a failure is
// dropped.
NotificationAuthorization readAuthorization(NotificationCentre::State& state) {
    return state.settings.server->reach() ? NotificationAuthorization::authorized : NotificationAuthorization::denied;
}

} // namespace

// Success is always true; an unreachable server comes back as its error, not as false.
boost::asio::awaitable<std::expected<bool, NotificationError>> NotificationCentre::requestAuthorization() const {
    return onBus<std::expected<bool, NotificationError>>(state_, state_->settings.bus,
                                                         [](State& state) -> std::expected<bool, NotificationError> {
                                                             auto reached = state.settings.server->reach();
                                                             if (!reached) return std::unexpected(reached.error());
                                                             return true;
                                                         });
}

std::vector<std::string> NotificationCentre::pendingIdentifiers() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> identifiers;
    for (const auto& each : state_->pending) identifiers.push_back(each.request.identifier);
    return identifiers;
}

void NotificationCentre::removePending(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->pending, [&](const State::Pending& each) {
        return std::ranges::find(identifiers, each.request.identifier) != identifiers.end();
    });
    // The removed request may have been the soonest; with none left to fire, this cancels the
    // timer.
    state_->planWake(state_);
}

// Lists what the server has accepted, in identifier order, including notices no longer on screen.
std::vector<std::string> NotificationCentre::deliveredIdentifiers() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> identifiers;
    for (const auto& [identifier, shown] : state_->delivered) identifiers.push_back(identifier);
    return identifiers;
}

boost::asio::awaitable<std::expected<void, NotificationError>> NotificationCentre::add(NotificationRequest request) {
    if (!request.trigger) {
        return onBus<std::expected<void, NotificationError>>(
            state_, state_->settings.bus, [request = std::move(request)](State& state) { return state.show(request); });
    }
    const auto& trigger = *request.trigger;
    // Checked first because a weekday outside 1 to 7 would match no day and leave a request that
    // cannot fire.
    if (trigger.weekday < 1 || trigger.weekday > 7 || trigger.hour < 0 || trigger.hour > 23 || trigger.minute < 0 ||
        trigger.minute > 59) {
        return ready(std::unexpected(NotificationError{"plan the notice", "the trigger names no weekday and time"}));
    }
    // Since add is not a coroutine, the lock ends with this call and is not held while the caller
    // awaits.
    std::lock_guard lock(state_->mutex);
    // Must precede the move of request below, because trigger refers into it.
    const auto due = nextOccurrence(state_->settings.calendar(), trigger, state_->settings.now());
    // Adding an identifier again replaces its waiting request.
    std::erase_if(state_->pending,
                  [&](const State::Pending& each) { return each.request.identifier == request.identifier; });
    state_->pending.push_back({std::move(request), due});
    state_->planWake(state_);
    return ready({});
}

std::optional<Date> NotificationCentre::nextOccurrence(const Calendar& calendar, const CalendarTrigger& trigger,
                                                       Date after) {
    // Eight days: today's time may have passed, and a time a zone skips lands after its gap.
    for (int days = 0; days <= 7; ++days) {
        const auto moved = calendar.addingDays(days, after);
        if (!moved) return std::nullopt;
        const auto day = calendar.day(*moved);
        if (!day) return std::nullopt;
        const auto candidate = calendar.date(*day, trigger.hour, trigger.minute);
        // Strictly later than after, so a repeating request cannot get the moment it just fired
        // at. From Monday 10:00, a trigger for Monday 09:00 fails on day 0 and is met on day 7.
        if (!candidate || *candidate <= after) continue;
        // Tests the candidate's own weekday, since a skipped time may have moved it to another
        // day.
        if (calendar.weekday(*candidate) == trigger.weekday) return candidate;
    }
    return std::nullopt;
}

} // namespace mirelund::platform
