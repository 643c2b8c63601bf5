#pragma once

// The activity indicator: a small sphere of dots in the accent colour, drawn on a canvas `side` × `side` from
// WorkingOrbGeometry at a time value, and hidden from accessibility. The time value is `orbFrozenTime` when a
// containing view sets it (one still frame, even with Reduce Motion on), 0.6 when Reduce Motion is on, and
// otherwise the frame's date × 3.9 on an animation timeline that never pauses. Each frame is a function of that
// value, the colour scheme and the accent colour alone: the orb keeps no state.
//
//     hstack(VerticalAlignment::center, 6, {workingOrb(14), shimmer(text("Starting…"), true)})

#include "Platform/Ui/View.h"

#include <optional>

namespace mirelund::design {

// When set, every orb below draws the single frame for this time value.
inline const platform::ui::EnvironmentKey<std::optional<double>> orbFrozenTime{std::nullopt};

struct WorkingOrb {
    double side = 0;

    bool operator==(const WorkingOrb&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node workingOrb(double side);

} // namespace mirelund::design
