/*
 * Supplies a link whose operations give fixed favourable answers, keep no state and ring nothing.
 */
#include "MirelundCore/FilterLink.h"

namespace mirelund {

FilterLink FilterLink::present() {
    return FilterLink{
        .ask = [] { return FilterAnswer::capable; },
        .answeredLastRing = [] { return true; },
        .hasEnforced = [](const Uuid&) { return true; },
        .ring = [] {},
    };
}

} // namespace mirelund
