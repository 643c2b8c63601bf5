/*
 * Picks one of four fixed records from two inputs: the relay state is tested first and settles the
 * matter alone when it does not hide Safari, otherwise the filter's coverage decides.
 */
#include "AppFeature/Coverage/SafariCoverage.h"

namespace mirelund::app {

SafariCoverage SafariCoverage::make(const PrivateRelayStatus& relay, FilterCoverage filter) {
    constexpr auto covered = "Safari is covered";
    constexpr auto uncovered = "Safari is not covered right now";
    // The filter is not looked at here, so even FilterCoverage::off gives covered with no remedy
    // while the relay is not in the way.
    if (!relay.hidesSafariFromBlocking()) {
        return {Tone::covered, covered,
                "iCloud Private Relay is off or standing down, so Safari resolves names the same way every other app "
                "does.",
                std::nullopt};
    }
    // No default, so a compiler that warns about unhandled enumerators can point here when
    // FilterCoverage grows.
    switch (filter) {
    case FilterCoverage::off:
        return {Tone::uncovered, uncovered,
                "iCloud Private Relay sends Safari's name lookups through Apple, where a Mirelund block cannot reach "
                "them. Every other browser and app is still blocked.",
                "To cover Safari, turn on the network filter below. Or turn Private Relay off in System Settings "
                "\u2192 Apple ID \u2192 iCloud \u2014 Mirelund cannot do that for you, and would not want the "
                "permission to."};
    case FilterCoverage::enforcing:
        return {Tone::covered, covered,
                "iCloud Private Relay is on, and on its own it would carry Safari past a block. Mirelund's network "
                "filter is on, and it stops those connections itself.",
                std::nullopt};
    case FilterCoverage::notEnforcing: break;
    }
    // Reached by notEnforcing, which leaves the switch; standing outside it, this return also
    // gives every path a value.
    return {Tone::uncovered, uncovered,
            "Mirelund's network filter is on, but it has not confirmed its rules, so iCloud Private Relay is still "
            "carrying Safari past the block. Every other browser and app is still blocked.",
            "Turn the network filter below off and on again. If that does not help, turn Private Relay off in System "
            "Settings \u2192 Apple ID \u2192 iCloud."};
}

} // namespace mirelund::app
