/*
 * Picks a section's transition from the Reduce Motion flag; the second overload attaches it to the
 * node.
 */
#include "DesignSystem/SectionTransition.h"

namespace mirelund::design {

using namespace platform::ui;

Transition sectionTransition(bool reduceMotion) {
    if (reduceMotion) return Transition::opacity();
    // The offset belongs to the entrance alone, starting 6 points below.
    return Transition::asymmetric(Transition::offset({0, 6}).combined(Transition::opacity()), Transition::opacity());
}

Node sectionTransition(Node section, bool reduceMotion) {
    return std::move(section).transition(sectionTransition(reduceMotion));
}

} // namespace mirelund::design
