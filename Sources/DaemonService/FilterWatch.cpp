/*
 * Reports come in through reported() while ask() polls the same presence from its own thread,
 * taking the lock anew for each look so that a report can get in between.
 */
#include "DaemonService/FilterWatch.h"

namespace mirelund::daemon {

void FilterWatch::reported(FilterReport report) {
    const std::lock_guard lock(mutex_);
    presence_.reported(std::move(report));
}

FilterAnswer FilterWatch::answer() const {
    const std::lock_guard lock(mutex_);
    return presence_.answer();
}

void FilterWatch::ring() {
    {
        const std::lock_guard lock(mutex_);
        // Marked before the doorbell rings; a quick report could otherwise arrive ahead of the
        // mark and not count as its answer.
        presence_.rang();
    }
    collaborators_.ringFilter();
}

FilterAnswer FilterWatch::ask() {
    ring();
    const double deadline = collaborators_.monotonic() + answerWait;
    // A report since the ring makes the answer anything but absent.
    while (answer() == FilterAnswer::absent && collaborators_.monotonic() < deadline) {
        collaborators_.sleep(lookInterval);
    }
    // Looks once more, so a report that came during the last sleep still counts.
    return answer();
}

bool FilterWatch::answeredLastRing() {
    const std::lock_guard lock(mutex_);
    const bool answered = presence_.answer() == FilterAnswer::capable;
    // Shares one lock with the read above, so no report can slip in between and go unseen.
    presence_.rang();
    return answered;
}

FilterLink FilterWatch::link() {
    return FilterLink{
        .ask = [this] { return ask(); },
        .answeredLastRing = [this] { return answeredLastRing(); },
        .hasEnforced =
            [this](const Uuid& sessionID) {
                const std::lock_guard lock(mutex_);
                return presence_.hasEnforced(sessionID);
            },
        .ring = [this] { ring(); },
    };
}

} // namespace mirelund::daemon
