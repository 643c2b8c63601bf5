/*
 * Turns elapsed time into the entrance's four values, keeping no state between calls.
 */
#include "DesignSystem/TourEntrance.h"

namespace mirelund::design {

using platform::ui::Animation;

TourEntrance TourEntrance::at(platform::ui::Seconds elapsed, bool reduceMotion) {
    const double arrived = Animation::easeOut(0.24).fraction(elapsed);
    if (reduceMotion) return {arrived, 0, 1, 1};
    // The slide is tied to the fade: at opacity 0.6 the column is still 4 points off. The head's
    // delay and length, 0.7 + 0.2, add up to `duration`.
    return {arrived, 10 * (1 - arrived), Animation::easeOut(0.7).delayed(0.12).fraction(elapsed),
            Animation::easeOut(0.2).delayed(0.7).fraction(elapsed)};
}

} // namespace mirelund::design
