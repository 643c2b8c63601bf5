#pragma once

// The working orb's picture as pure geometry: three tilted rings of faint dots, each carrying brighter dots
// that travel around it, the whole turning slowly about its vertical axis. The same time value, size and
// preset always give the same dots in the same order, so a frame can be drawn anywhere and tested by value.
// Nothing here allocates beyond the returned list or touches anything outside its arguments.

#include <vector>

namespace mirelund::design {

// One dot in the drawing space (y grows downward): `z` is its depth (larger is nearer), `white` how far its
// colour is mixed toward the background (0...1) and `a` its opacity.
struct OrbDot {
    double x = 0;
    double y = 0;
    double z = 0;
    double r = 0;
    double white = 0;
    double a = 0;
    bool operator==(const OrbDot&) const = default;
};

namespace WorkingOrbGeometry {

// The orb's shape. Counts below zero count as zero.
struct Preset {
    int rings = 0;
    int ringDots = 0;
    double ringDotRadius = 0;
    double ringDotOpacity = 0;
    int satellites = 0;
    double satelliteRadiusBase = 0;
    double satelliteRadiusGrowth = 0;
    double sizeExponent = 0;
    double minimumRadius = 0;
    bool operator==(const Preset&) const = default;
};

// The one preset the orb draws with: 3 rings of 10 dots, each with 3 satellites, 39 dots in all.
inline constexpr Preset orbPreset{3, 10, 2.16, 0.5, 3, 2.88, 3.84, 0.6, 0.3};

// The finished dots at time value `t` in a square of side `size`, back to front.
[[nodiscard]] std::vector<OrbDot> dots(double t, double size, const Preset& preset);

// Drops dots fainter than 0.02 (or whose opacity is not a number), raises radii below `rMin` to it, and
// orders the rest by depth, smallest first, dots of equal depth keeping their order.
[[nodiscard]] std::vector<OrbDot> finalize(std::vector<OrbDot> dots, double rMin);

} // namespace WorkingOrbGeometry
} // namespace mirelund::design
