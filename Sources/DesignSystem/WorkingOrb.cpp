/*
 * Paints the orb for one time value. `body` reads the colour scheme and accent ink, then picks the
 * source of the time value; all three choices end in `orbFrame`, which fills the geometry's dots
 * in the order received, so that nearer dots cover farther ones.
 */
#include "DesignSystem/WorkingOrb.h"

#include "DesignSystem/OrbInk.h"
#include "DesignSystem/WorkingOrbGeometry.h"
#include "Platform/Ui/Canvas.h"

#include <cmath>
#include <numbers>

namespace mirelund::design {

using namespace platform::ui;

namespace {

// The geometry's fixed drawing space; the context is scaled to the orb's side, so one set of dots serves all.
constexpr double kSpace = 20;
constexpr double kStillTime = 0.6;
// The geometry turns the orb 0.12 radians per unit of time value, so at this rate a full turn
// takes about 13.4 s.
constexpr double kTimePerSecond = 3.9;

Node orbFrame(double side, double t, bool dark, OrbInk::RGB ink) {
    return canvas([side, t, dark, ink](GraphicsContext& g, Size) {
               g.scaleBy(side / kSpace, side / kSpace);
               for (const OrbDot& dot : WorkingOrbGeometry::dots(t, kSpace, WorkingOrbGeometry::orbPreset)) {
                   const double w = dot.white > 0 ? std::min(dot.white, 1.0) : 0;
                   auto mix = [&](double channel) {
                       // Channels run 0 to 255 here; `w` moves them toward black in the dark
                       // scheme and toward white in the light one. With `w` 0.72, a channel of 100
                       // becomes 28 in dark and 212 in light, before the division by 255.
                       return std::round(dark ? (1 - w) * channel : w * (255 - channel) + channel) / 255;
                   };
                   Path circle;
                   circle.arc({dot.x, dot.y}, dot.r, 0, 2 * std::numbers::pi).close();
                   g.fill(std::move(circle), Color::rgb(mix(ink.red), mix(ink.green), mix(ink.blue), dot.a));
               }
           })
        .frame(side, side);
}

} // namespace

Node WorkingOrb::body(ViewContext& context) const {
    const EnvironmentValues& environment = context.environment();
    const bool dark = environment.colorScheme == ColorScheme::dark;
    const OrbInk::RGB ink = OrbInk::tint(environment.resolvedAccentColor());
    const double orbSide = side;
    Node drawing = [&] {
        if (auto frozen = environment[orbFrozenTime]) return orbFrame(orbSide, *frozen, dark, ink);
        if (environment.reduceMotion) return orbFrame(orbSide, kStillTime, dark, ink);
        return animationTimeline(
            [orbSide, dark, ink](double date) { return orbFrame(orbSide, date * kTimePerSecond, dark, ink); });
    }();
    return std::move(drawing).frame(orbSide, orbSide).accessibilityHidden();
}

Node workingOrb(double side) { return view(WorkingOrb{side}); }

} // namespace mirelund::design
