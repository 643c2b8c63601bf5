/*
 * Computes the orb's dots in two stages. `dots` gives each ring a size, tilt and speed hashed from
 * its index, places its dots in three dimensions, then turns, tilts and flattens them into the
 * drawing square. `finalize` filters that list and sorts it by depth, so painting it in order puts
 * near dots on top.
 */
#include "DesignSystem/WorkingOrbGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirelund::design::WorkingOrbGeometry {
namespace {

// A cheap, repeatable pseudo-random number in [0, 1) for a ring index, so every ring keeps its tilt and speed
// from one frame to the next.
double sineHash(double x) {
    const double v = std::sin(x) * 43758.5453;
    // Subtracting the floor keeps negative values in range too: -3.2 gives 0.8.
    return v - std::floor(v);
}

} // namespace

std::vector<OrbDot> dots(double t, double size, const Preset& preset) {
    const int rings = std::max(preset.rings, 0);
    const int ringDots = std::max(preset.ringDots, 0);
    const int satellites = std::max(preset.satellites, 0);
    const double c = std::cos(0.12 * t);
    const double n = std::sin(0.12 * t);
    // Dot radii grow with a power of the size and apply unscaled at 300. At size 20 with exponent
    // 0.6 the factor is about 0.197, so a radius of 2.16 becomes about 0.43.
    const double d = std::pow(size / 300, preset.sizeExponent);
    const double h = size / 2;
    const double b = 0.82 * h;
    const double tiltCos = std::cos(0.3);
    const double tiltSin = std::sin(0.3);
    constexpr double kTurn = 2 * std::numbers::pi;

    std::vector<OrbDot> out;
    out.reserve(std::size_t(rings) * std::size_t(ringDots + satellites));
    for (int i = 0; i < rings; ++i) {
        const double k = 12.9898 * i;
        const double u1 = sineHash(k + 132.9961);
        const double u2 = sineHash(k + 406.81160000000006);
        const double u3 = sineHash(k + 696.2737000000001);

        // Between 0.45 and 0.97 of `b`: at size 20 that is 3.69 to about 7.95, which keeps dot
        // centres inside the half side of 10.
        const double radius = (0.52 * u1 + 0.45) * b;
        const double phi = kTurn * u1;
        const double theta = std::acos(2 * u2 - 1);
        const double nx = std::sin(theta) * std::cos(phi);
        const double ny = std::sin(theta) * std::sin(phi);
        const double nz = std::cos(theta);
        // Keeps the divisions below finite when the ring's normal points along the y axis and both
        // terms vanish.
        const double w = std::max(std::sqrt(nx * nx + nz * nz), 0.000001);
        const double ax = -nz / w, az = nx / w; // A's y is 0
        // A and B are at right angles to each other and to the ring's normal, so `ca` and `sa`
        // trace a circle in the ring's plane.
        const double bx = -az * ny, by = az * nx - ax * nz, bz = ax * ny;
        const double speed = 0.55 * u3 + 0.25;
        // One hash sets both speed and direction: `u3` 0.8 gives 0.69 and `u3` 0.2 gives -0.36.
        const double omega = u3 > 0.5 ? speed : -speed;

        auto place = [&](double alpha, double r, double white, double opacityAtBack, double opacityGrowth,
                         bool satellite) {
            const double ca = std::cos(alpha), sa = std::sin(alpha);
            const double px = radius * (ax * ca + bx * sa);
            const double py = radius * (by * sa);
            const double pz = radius * (az * ca + bz * sa);
            const double turnedX = px * c + py * n;
            const double turnedY = py * c - px * n;
            const double z = turnedY * tiltCos + pz * tiltSin;
            const double v = pz * tiltCos - turnedY * tiltSin;
            // A ring of no size (a drawing space of none) has every dot at mid-depth.
            const double q = radius > 0 ? (z / radius + 1) / 2 : 0.5;
            // `v` points up while the drawing's y grows downward, hence the subtraction.
            OrbDot dot{h + turnedX, h - v, z, 0, 0, 0};
            if (satellite) {
                dot.r = (preset.satelliteRadiusGrowth * q + preset.satelliteRadiusBase) * d;
                dot.white = 0.3 - 0.22 * q;
                dot.a = 1;
            } else {
                dot.r = r;
                dot.white = white;
                dot.a = (opacityGrowth * q + opacityAtBack) * preset.ringDotOpacity;
            }
            out.push_back(dot);
        };
        for (int j = 0; j < ringDots; ++j)
            place(double(j) / ringDots * kTurn, preset.ringDotRadius * d, 0.72, 0.4, 0.6, false);
        for (int j = 0; j < satellites; ++j)
            place(double(j) / satellites * kTurn + omega * t + 6 * u2, 0, 0, 0, 0, true);
    }
    return finalize(std::move(out), preset.minimumRadius);
}

std::vector<OrbDot> finalize(std::vector<OrbDot> dots, double rMin) {
    // Written as a negated `>=` because `dot.a < 0.02` is false for a NaN and would keep that dot.
    std::erase_if(dots, [](const OrbDot& dot) { return !(dot.a >= 0.02); });
    for (OrbDot& dot : dots) dot.r = std::max(dot.r, rMin);
    std::stable_sort(dots.begin(), dots.end(), [](const OrbDot& l, const OrbDot& r) { return l.z < r.z; });
    return dots;
}

} // namespace mirelund::design::WorkingOrbGeometry
