/*
 * Tests the rules in a fixed order, and the first match wins: a cover that has the keyboard is
 * held even while the session is away.
 */
#include "AppFeature/BlockedApps/KeyHold.h"

#include <algorithm>

namespace mirelund::app {

KeyHold::Decision KeyHold::decide(const Situation& situation) {
    if (situation.ownKey) return Decision::held();
    if (situation.away) return Decision::leave(Reason::away);
    if (situation.appKey) return Decision::leave(Reason::ownWindow);
    if (std::ranges::any_of(situation.above, [this](std::uint32_t window) { return !baseline.contains(window); }))
        return Decision::leave(Reason::windowAbove);
    if (!situation.fromEvent) return Decision::retake();
    // A retake exactly 5 s old no longer counts: after retakes at 0, 1, 2, 3 and 4, an event at
    // 4.9 is refused and one at 5 is allowed.
    std::erase_if(eventRetakes, [&](double at) { return situation.now - at >= kRetakeWindow; });
    if (eventRetakes.size() >= kMostRetakes) return Decision::leave(Reason::tooOften);
    eventRetakes.push_back(situation.now);
    return Decision::retake();
}

} // namespace mirelund::app
