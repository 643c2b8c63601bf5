#pragma once

#include "DaemonCore/SessionCoordinator.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <functional>
#include <memory>

namespace mirelund::daemon {

// Drives the coordinator's clock: a tick every `interval` seconds, and a tick landed exactly on the next
// phase boundary (a break's start or end, or the session's end) when that boundary is near, so that breaks
// and sessions change on time rather than up to one interval late. After each tick it plans the next one
// first, then runs the exit hooks that the tick's outcome allows; a hook may end the process.
//
// All work runs on `queue`, so ticks never overlap. From `start` on exactly one timer is pending; every tick
// replaces it. Destroying the ticker cancels its timer and any tick still queued.
class SessionTicker {
public:
    using Outcome = SessionCoordinator::Outcome;
    // One tick of the coordinator.
    using Tick = std::function<Outcome()>;
    using Hook = std::function<void()>;

    // The plan for the next tick.
    struct Next {
        double delay = 0; // seconds from now, never negative
        bool isExact = false;

        bool operator==(const Next&) const = default;
    };

    // Which hooks run after a tick.
    struct Hooks {
        bool onTick = false;
        bool onIdle = false;

        [[nodiscard]] static Hooks after(const Outcome& outcome, double interval);
        bool operator==(const Hooks&) const = default;
    };

    struct Collaborators {
        platform::SerialQueue& queue;
        Tick tick;
        // Seconds on the clock that keeps counting through sleep (TimeSource::continuous).
        std::function<double()> continuous;
        platform::Logger logger;
        // Run after ticks that allow them; either may be empty.
        Hook onTick;
        Hook onIdle;
    };

    SessionTicker(Collaborators collaborators, double interval);
    ~SessionTicker();
    SessionTicker(const SessionTicker&) = delete;
    SessionTicker& operator=(const SessionTicker&) = delete;

    // Plans the first tick from the launch reconcile's outcome; does not tick and runs no hook.
    void start(Outcome after);
    // Ticks now, on the queue; the tick's plan replaces the pending timer.
    void woke();

    // The plan after `outcome`, `elapsed` seconds after its state was read.
    [[nodiscard]] static Next next(const Outcome& outcome, double interval, double elapsed);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::daemon
