/*
 * Runs the tick callback on the queue and plans each following tick from the outcome of the last.
 * A timer or a wake leads to fire, which ticks, replaces the pending timer through next and
 * schedule, and then runs the hooks the outcome allows. The state is shared, but queued work holds
 * it only weakly, so whatever runs after the ticker is destroyed finds nothing and returns.
 */
#include "DaemonService/SessionTicker.h"

#include "MirelundCore/SessionLimits.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace mirelund::daemon {

namespace {

using Kind = SessionCoordinator::Outcome::Kind;

// Seconds from the running session's position to the end of its current phase, when that end is near enough
// to land a tick on; absent otherwise.
std::optional<double> nearBoundary(const SessionTicker::Outcome& outcome, double interval) {
    if (outcome.kind != Kind::running || !outcome.state) return std::nullopt;
    // A position already past the phase's end gives 0, which makes the tick due at once. With an
    // interval of 30 and a leeway of 3, an end 32 seconds away is near and one 34 away is not.
    const double distance = std::max(0.0, outcome.state->phase().until - outcome.state->consumed);
    if (distance > interval + TickCadence::leeway(interval)) return std::nullopt;
    return distance;
}

platform::Duration toDuration(double seconds) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(std::max(0.0, seconds)));
}

} // namespace

struct SessionTicker::State : std::enable_shared_from_this<State> {
    Collaborators collaborators;
    double interval;
    platform::Cancellable timer;

    State(Collaborators c, double i) : collaborators(std::move(c)), interval(i) {}

    // The time passed since the state's last tick, which its consumed position does not yet
    // include; 0 when no session is running.
    double elapsed(const Outcome& outcome) const {
        if (outcome.kind != Kind::running || !outcome.state) return 0;
        return std::max(0.0, collaborators.continuous() - outcome.state->lastTick.continuous);
    }

    void schedule(const Next& plan) {
        // An exact tick may not drift past its boundary, whereas a regular one lets the timer run
        // late by the cadence's leeway, passed in whole milliseconds.
        const auto leeway = plan.isExact ? platform::Leeway::strict()
                                         : platform::Leeway::upTo(std::chrono::milliseconds(
                                               static_cast<std::int64_t>(TickCadence::leeway(interval) * 1'000)));
        timer.cancel();
        timer = collaborators.queue.schedule(platform::TimerSpec{toDuration(plan.delay), std::nullopt, leeway},
                                             [weak = weak_from_this(), isExact = plan.isExact] {
                                                 const auto self = weak.lock();
                                                 if (!self) return;
                                                 if (isExact) self->collaborators.logger.notice("tick: exact");
                                                 self->fire();
                                             });
    }

    void fire() {
        const Outcome outcome = collaborators.tick();
        if (outcome.kind == Kind::stuck) {
            collaborators.logger.error(
                fmt::format("tick reported stuck: {}", outcome.error ? message(*outcome.error) : std::string()));
        }
        // Elapsed time is measured after the tick returns, so what the tick itself took is also
        // deducted from an exact delay.
        schedule(next(outcome, interval, elapsed(outcome)));
        const Hooks hooks = Hooks::after(outcome, interval);
        if (hooks.onTick && collaborators.onTick) collaborators.onTick();
        if (hooks.onIdle && collaborators.onIdle) collaborators.onIdle();
    }
};

SessionTicker::SessionTicker(Collaborators collaborators, double interval)
    : state_(std::make_shared<State>(std::move(collaborators), interval)) {}

SessionTicker::~SessionTicker() { state_->timer.cancel(); }

void SessionTicker::start(Outcome after) {
    // Posted rather than run here, so that the timer is planned on the queue alone.
    state_->collaborators.queue.post([weak = std::weak_ptr(state_), after = std::move(after)] {
        if (const auto self = weak.lock()) self->schedule(next(after, self->interval, self->elapsed(after)));
    });
}

void SessionTicker::woke() {
    state_->collaborators.queue.post([weak = std::weak_ptr(state_)] {
        if (const auto self = weak.lock()) self->fire();
    });
}

SessionTicker::Next SessionTicker::next(const Outcome& outcome, double interval, double elapsed) {
    // Nearness is judged before the elapsed time is taken off. With 10 seconds left and 0.4
    // elapsed the exact tick comes in 9.6; with 12 elapsed it comes at once.
    if (const auto distance = nearBoundary(outcome, interval)) return {std::max(0.0, *distance - elapsed), true};
    return {interval, false};
}

SessionTicker::Hooks SessionTicker::Hooks::after(const Outcome& outcome, double interval) {
    switch (outcome.kind) {
    // Close to a boundary no hook runs, since one that ended the process would lose the exact tick
    // just planned.
    case Kind::running: return nearBoundary(outcome, interval) ? Hooks{} : Hooks{true, false};
    case Kind::ended: return {true, false};
    case Kind::stuck: return {};
    case Kind::idle: return {true, true};
    }
    return {};
}

} // namespace mirelund::daemon
