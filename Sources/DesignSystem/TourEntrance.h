#pragma once

// What the tour card's entrance animates, as a pure function of the time since it was triggered: the text
// column fades in over 0.24 s (ease-out) while it slides 10 points to the left into place; the drawing's arrow
// waits 0.12 s and then draws over 0.7 s (ease-out), and its head fades in from 0.7 s to 0.9 s (ease-out).
// Each value starts at its first keyframe at once and holds its last one afterwards. With Reduce Motion
// nothing moves: the text only fades in, and the drawing is whole from the start.

#include "Platform/Ui/Animation.h"

namespace mirelund::design {

struct TourEntrance {
    double words = 0; // opacity of the text column
    double shift = 0; // horizontal offset of the text column in points, positive to the right
    double drawn = 0; // how much of the arrow's curve is shown
    double head = 0;  // opacity of the arrow's head

    // The entrance's length, after which it holds (1, 0, 1, 1).
    static constexpr double duration = 0.9;

    // The value before the entrance was ever triggered: hidden, 10 points to the right, no arrow.
    [[nodiscard]] static TourEntrance beforeArrival() { return {0, 10, 0, 0}; }
    [[nodiscard]] static TourEntrance at(platform::ui::Seconds elapsed, bool reduceMotion);

    bool operator==(const TourEntrance&) const = default;
};

} // namespace mirelund::design
