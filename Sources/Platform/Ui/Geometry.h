#pragma once

// Plain geometry in points, as views and layouts speak it. Values only: no rounding, no units but points.

#include <limits>
#include <optional>

namespace mirelund::platform::ui {

// A frame's "as wide as offered" bound.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

// A size offered to a layout; an absent side asks for the ideal size on that axis.
struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;
    bool operator==(const ProposedSize&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;

    [[nodiscard]] static constexpr EdgeInsets all(double length) { return {length, length, length, length}; }
    [[nodiscard]] static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
        return {vertical, horizontal, vertical, horizontal};
    }
    bool operator==(const EdgeInsets&) const = default;
};

enum class Axis { horizontal, vertical };
enum class Edge { top, leading, bottom, trailing };
enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;

    [[nodiscard]] static constexpr Alignment center() { return {}; }
    [[nodiscard]] static constexpr Alignment leading() {
        return {HorizontalAlignment::leading, VerticalAlignment::center};
    }
    [[nodiscard]] static constexpr Alignment trailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::center};
    }
    [[nodiscard]] static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    [[nodiscard]] static constexpr Alignment topLeading() {
        return {HorizontalAlignment::leading, VerticalAlignment::top};
    }
    bool operator==(const Alignment&) const = default;
};

// A point in a unit square, for gradients and anchors: (0, 0) top leading, (1, 1) bottom trailing.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;
    bool operator==(const UnitPoint&) const = default;
};

} // namespace mirelund::platform::ui
