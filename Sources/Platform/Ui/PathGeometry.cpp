#include "Platform/Ui/PathGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace mirelund::platform::ui {
namespace {

Point lerp(Point a, Point b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Gauss–Legendre nodes and weights on [-1, 1], five points: exact for the speed's polynomial parts, and with
// the curve cut into pieces, close enough for its square root.
constexpr std::array<double, 5> kNodes = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                          0.9061798459386640};
constexpr std::array<double, 5> kWeights = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665,
                                            0.2369268850561891, 0.2369268850561891};
constexpr int kPieces = 16;

double speedAt(const CubicBezier& c, double s) {
    const double u = 1 - s;
    const double dx = 3 * u * u * (c.control1.x - c.start.x) + 6 * u * s * (c.control2.x - c.control1.x) +
                      3 * s * s * (c.end.x - c.control2.x);
    const double dy = 3 * u * u * (c.control1.y - c.start.y) + 6 * u * s * (c.control2.y - c.control1.y) +
                      3 * s * s * (c.end.y - c.control2.y);
    return std::sqrt(dx * dx + dy * dy);
}

// The length between parameters a and b, within one piece.
double lengthBetween(const CubicBezier& c, double a, double b) {
    const double half = (b - a) / 2, mid = (a + b) / 2;
    double total = 0;
    for (std::size_t k = 0; k < kNodes.size(); ++k) total += kWeights[k] * speedAt(c, mid + kNodes[k] * half);
    return total * half;
}

} // namespace

Point CubicBezier::at(double t) const {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * start.x + b * control1.x + c * control2.x + d * end.x,
            a * start.y + b * control1.y + c * control2.y + d * end.y};
}

double CubicBezier::length(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    double total = 0;
    for (int i = 0; i < kPieces && double(i) / kPieces < t; ++i)
        total += lengthBetween(*this, double(i) / kPieces, std::min(double(i + 1) / kPieces, t));
    return total;
}

CubicBezier CubicBezier::splitAt(double t) const {
    const Point ab = lerp(start, control1, t), bc = lerp(control1, control2, t), cd = lerp(control2, end, t);
    const Point abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t);
    return {start, ab, abc, lerp(abc, bcd, t)};
}

CubicBezier CubicBezier::trimmedTo(double fraction) const {
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == 1) return *this;
    std::array<double, kPieces> pieces{};
    double whole = 0;
    for (int i = 0; i < kPieces; ++i)
        whole += pieces[i] = lengthBetween(*this, double(i) / kPieces, double(i + 1) / kPieces);
    // The piece where the target length falls, then the parameter within it: Newton's steps on the length,
    // kept inside a shrinking bracket and halving it where the curve stands still (a control point on an end).
    double remaining = fraction * whole;
    int piece = 0;
    while (piece + 1 < kPieces && remaining > pieces[piece]) remaining -= pieces[piece++];
    const double from = double(piece) / kPieces;
    double low = from, high = double(piece + 1) / kPieces;
    double t = pieces[piece] > 0 ? from + (high - low) * remaining / pieces[piece] : from;
    for (int i = 0; i < 50 && high - low > 1e-13; ++i) {
        const double error = lengthBetween(*this, from, t) - remaining;
        if (std::abs(error) < 1e-12) break;
        (error < 0 ? low : high) = t;
        const double speed = speedAt(*this, t);
        const double next = speed > 0 ? t - error / speed : low - 1;
        t = next > low && next < high ? next : (low + high) / 2;
    }
    return splitAt(t);
}

Path roundedRectPath(Rect rect, double radius, CornerStyle style) {
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    Path path;
    const double limit = std::min(w, h) / 2;
    radius = std::clamp(radius, 0.0, limit);
    if (radius == 0) return path.move({x, y}).line({x + w, y}).line({x + w, y + h}).line({x, y + h}).close();
    // How far along each edge a corner's curve begins, and where its handles sit, as fractions of that
    // length from the corner. A circular quarter arc begins at the radius with handles 0.4477 of it from the
    // corner; a continuous corner begins further out (1.28 radii, within half the side) and keeps its handles
    // nearer the corner, so it leaves the edge more gently.
    const double reach = style == CornerStyle::continuous ? std::min(radius * 1.28, limit) : radius;
    const double handle = style == CornerStyle::continuous ? 0.35 * reach : (1 - 0.5522847498) * reach;
    path.move({x + reach, y});
    path.line({x + w - reach, y});
    path.curve({x + w, y + reach}, {x + w - handle, y}, {x + w, y + handle});
    path.line({x + w, y + h - reach});
    path.curve({x + w - reach, y + h}, {x + w, y + h - handle}, {x + w - handle, y + h});
    path.line({x + reach, y + h});
    path.curve({x, y + h - reach}, {x + handle, y + h}, {x, y + h - handle});
    path.line({x, y + reach});
    path.curve({x + reach, y}, {x, y + handle}, {x + handle, y});
    return path.close();
}

} // namespace mirelund::platform::ui
