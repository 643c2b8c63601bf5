#pragma once

// The fixed colours of the tour's drawings, tuned apart for the dark and the light appearance: the drawings
// picture the system itself, so they do not follow the semantic colours. Made afresh for the colour scheme
// wherever a drawing or the tour card is drawn; never stored. The dark values for the dark scheme, the light
// ones otherwise. `line`, `note`, `appIcon` and `appIconMark` are part of the palette but no drawing reads them.

#include "Platform/Ui/Environment.h"
#include "Platform/Ui/Style.h"

#include <array>

namespace mirelund::design {

struct TourPalette {
    platform::ui::Color ground; // behind a drawing
    platform::ui::Color bar;    // the menu bar strip
    platform::ui::Color notch;  // the camera notch in the menu bar
    platform::ui::Color panel;  // windows, panels and widget tiles
    platform::ui::Color box;    // rows, cards and the sidebar inside a panel
    platform::ui::Color stroke; // hairline outlines of panels, rows and cards
    platform::ui::Color block;  // placeholder shapes
    platform::ui::Color strong; // stronger placeholder shapes
    platform::ui::Color line;
    platform::ui::Color note;
    platform::ui::Color ink;                     // text and the monochrome menu-bar symbol
    platform::ui::Color muted;                   // secondary text and the waiting ring
    platform::ui::Color moss;                    // the widget's start and confirm buttons and symbol tiles
    platform::ui::Color onMoss;                  // text and symbols on `moss`
    std::array<platform::ui::Color, 3> appTints; // app icons, used in turn
    platform::ui::Color appIcon;
    platform::ui::Color appIconMark;
    platform::ui::Color onAccent; // text and knobs on the accent colour

    explicit TourPalette(platform::ui::ColorScheme colorScheme);
    bool operator==(const TourPalette&) const = default;
};

} // namespace mirelund::design
