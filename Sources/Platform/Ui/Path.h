#pragma once

// Shapes and paths. A `Path` is a list of elements in points (moves, lines, quadratic and cubic Bézier curves,
// arcs, closes); a `Shape` is one of the standard shapes or a path, filled or stroked by the node that holds it
// and by the canvas. Angles are in radians, clockwise from the positive x axis as y grows downwards.

#include "Platform/Ui/Geometry.h"

#include <variant>
#include <vector>

namespace mirelund::platform::ui {

struct MoveTo {
    Point to;
    bool operator==(const MoveTo&) const = default;
};
struct LineTo {
    Point to;
    bool operator==(const LineTo&) const = default;
};
struct QuadCurveTo {
    Point to, control;
    bool operator==(const QuadCurveTo&) const = default;
};
struct CubicCurveTo {
    Point to, control1, control2;
    bool operator==(const CubicCurveTo&) const = default;
};
// An arc of the circle around `center`, from `startAngle` to `endAngle`, drawn clockwise unless not.
struct ArcTo {
    Point center;
    double radius = 0;
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = true;
    bool operator==(const ArcTo&) const = default;
};
struct ClosePath {
    bool operator==(const ClosePath&) const = default;
};

using PathElement = std::variant<MoveTo, LineTo, QuadCurveTo, CubicCurveTo, ArcTo, ClosePath>;

class Path {
public:
    Path& move(Point to) { return add(MoveTo{to}); }
    Path& line(Point to) { return add(LineTo{to}); }
    Path& quadCurve(Point to, Point control) { return add(QuadCurveTo{to, control}); }
    Path& curve(Point to, Point control1, Point control2) { return add(CubicCurveTo{to, control1, control2}); }
    Path& arc(Point center, double radius, double startAngle, double endAngle, bool clockwise = true) {
        return add(ArcTo{center, radius, startAngle, endAngle, clockwise});
    }
    Path& close() { return add(ClosePath{}); }

    [[nodiscard]] const std::vector<PathElement>& elements() const { return elements_; }
    bool operator==(const Path&) const = default;

private:
    Path& add(PathElement element) {
        elements_.push_back(element);
        return *this;
    }
    std::vector<PathElement> elements_;
};

enum class CornerStyle { circular, continuous };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;
    bool operator==(const StrokeStyle&) const = default;
};

struct Rectangle {
    bool operator==(const Rectangle&) const = default;
};
struct RoundedRectangle {
    double cornerRadius = 0;
    CornerStyle style = CornerStyle::circular;
    bool operator==(const RoundedRectangle&) const = default;
};
struct Capsule {
    CornerStyle style = CornerStyle::circular;
    bool operator==(const Capsule&) const = default;
};
struct Circle {
    bool operator==(const Circle&) const = default;
};
struct Ellipse {
    bool operator==(const Ellipse&) const = default;
};

using Shape = std::variant<Rectangle, RoundedRectangle, Capsule, Circle, Ellipse, Path>;

} // namespace mirelund::platform::ui
