#pragma once

// Geometry that drawings compute before they record a path: a cubic Bézier segment measured and trimmed by
// length, and the outline of a rounded rectangle as a path for a canvas. Pure values; nothing here draws.
//
//     CubicBezier arrow{{14, 178}, {8, 120}, {14, 62}, {42, 45}};
//     CubicBezier shown = arrow.trimmedTo(0.5);      // the first half of the curve's length
//     Path p = Path().move(shown.start).curve(shown.end, shown.control1, shown.control2);

#include "Platform/Ui/Path.h"

namespace mirelund::platform::ui {

struct CubicBezier {
    Point start, control1, control2, end;

    // The point at parameter t (0 the start, 1 the end).
    [[nodiscard]] Point at(double t) const;
    // The length of the curve from t = 0 to t, to well under a thousandth of a point for drawing-sized curves.
    [[nodiscard]] double length(double t = 1) const;
    // The part of the curve from its start to `fraction` (clamped to 0...1) of its length, as a curve of its own
    // that follows the same course: 0 gives the start point alone, 1 the whole curve.
    [[nodiscard]] CubicBezier trimmedTo(double fraction) const;
    // The curve from its start to parameter t, split off by de Casteljau's construction.
    [[nodiscard]] CubicBezier splitAt(double t) const;

    bool operator==(const CubicBezier&) const = default;
};

// The outline of a rectangle with rounded corners, clockwise from the top edge, as a canvas fills and strokes
// it. The radius is clamped to half the shorter side; a radius of 0 gives a plain rectangle. Continuous
// corners start their curve further along the edges than circular ones and ease into it, as the smooth
// corners of the shapes views draw.
[[nodiscard]] Path roundedRectPath(Rect rect, double radius, CornerStyle style = CornerStyle::continuous);

} // namespace mirelund::platform::ui
