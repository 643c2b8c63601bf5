#pragma once

#include "MirelundCore/FilterLink.h"
#include "MirelundCore/FilterPresence.h"

#include <functional>
#include <mutex>

namespace mirelund::daemon {

// Keeps the daemon's record of the filter's reports and reaches the filter the only way the daemon does: it
// rings, and a report that arrives after the ring is the answer. The presence sits behind a lock of its own,
// held only to read or change it, never across a ring or a wait, so it may be taken while the coordinator
// holds its mutation lock. Any thread may call anything.
class FilterWatch {
public:
    struct Collaborators {
        // Rings the filter's doorbell.
        std::function<void()> ringFilter;
        // Seconds on a monotonic clock, so that a wall clock set back cannot stretch the wait.
        std::function<double()> monotonic;
        // Blocks the calling thread for that many seconds.
        std::function<void(double seconds)> sleep;
    };

    // How long `ask` waits for a report, and how often it looks.
    static constexpr double answerWait = 2;
    static constexpr double lookInterval = 0.05;

    explicit FilterWatch(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

    // Takes in a report that arrived.
    void reported(FilterReport report);
    // Rings and waits for the first report after the ring, at most `answerWait` seconds; gives what the
    // reports say then (`absent` when none came).
    [[nodiscard]] FilterAnswer ask();
    // Whether a report that supports app rules arrived since the previous ring; then marks a new ring, which the
    // caller rings once it holds no lock. Never waits and never rings, so it may be called under the mutation
    // lock.
    [[nodiscard]] bool answeredLastRing();
    // The coordinator's way to the filter, over this watch, which must outlive it.
    [[nodiscard]] FilterLink link();

private:
    void ring();
    [[nodiscard]] FilterAnswer answer() const;

    Collaborators collaborators_;
    mutable std::mutex mutex_;
    FilterPresence presence_;
};

} // namespace mirelund::daemon
