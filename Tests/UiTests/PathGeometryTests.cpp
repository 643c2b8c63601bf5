// Cubic Bézier curves measured and trimmed by length, and the rounded rectangle's outline.

#include "Platform/Ui/PathGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mirelund::platform::ui {
namespace {

// The length along the curve up to parameter t, as a fine polyline measures it: a way of its own, so the
// checks do not lean on the integration they test.
double polylineLength(const CubicBezier& curve, double t = 1) {
    constexpr int kSteps = 4000;
    double total = 0;
    Point previous = curve.start;
    for (int i = 1; i <= kSteps; ++i) {
        const Point p = curve.at(t * i / kSteps);
        total += std::hypot(p.x - previous.x, p.y - previous.y);
        previous = p;
    }
    return total;
}

TEST(CubicBezier, TrimsToAFractionOfItsLengthNotOfItsParameter) {
    struct Case {
        const char* name;
        CubicBezier curve;
        double fraction;
        Point end; // where the trimmed curve ends
    };
    const CubicBezier even{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    // Controls on the end points: the parameter crawls at both ends, so half the parameter is not half the way.
    const CubicBezier bunched{{0, 0}, {0, 0}, {30, 0}, {30, 0}};
    const Case cases[] = {
        {"evenly spaced line, half", even, 0.5, {15, 0}},
        {"bunched line, half", bunched, 0.5, {15, 0}},
        {"bunched line, a quarter", bunched, 0.25, {7.5, 0}},
        {"bunched line, nine tenths", bunched, 0.9, {27, 0}},
        {"nothing drawn is the start point", bunched, 0, {0, 0}},
        {"below 0 is clamped", bunched, -1, {0, 0}},
        {"all of it", bunched, 1, {30, 0}},
        {"above 1 is clamped", bunched, 2, {30, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CubicBezier trimmed = c.curve.trimmedTo(c.fraction);
        EXPECT_EQ(trimmed.start, c.curve.start);
        EXPECT_NEAR(trimmed.end.x, c.end.x, 1e-6);
        EXPECT_NEAR(trimmed.end.y, c.end.y, 1e-6);
    }
}

TEST(CubicBezier, MeasuresAndTrimsCurvedArrows) {
    // The tour's arrows: each trimmed part is that fraction of the length and follows the same course.
    const CubicBezier arrows[] = {
        {{214, 98}, {228, 74}, {216, 44}, {201, 27}},
        {{236, 12}, {236, 40}, {214, 58}, {188, 60}},
        {{14, 178}, {8, 120}, {14, 62}, {42, 45}},
        {{26, 182}, {28, 158}, {46, 136}, {66, 128}},
    };
    for (const CubicBezier& arrow : arrows) {
        SCOPED_TRACE(arrow.start.x);
        const double whole = polylineLength(arrow);
        EXPECT_NEAR(arrow.length(), whole, 1e-3);
        for (double fraction : {0.1, 0.37, 0.5, 0.82}) {
            SCOPED_TRACE(fraction);
            const CubicBezier part = arrow.trimmedTo(fraction);
            EXPECT_NEAR(polylineLength(part), fraction * whole, 1e-3);
            // The part's points lie on the whole curve: its midpoint is the whole curve's at the split's half.
            const double t = [&] {
                double low = 0, high = 1;
                for (int i = 0; i < 50; ++i)
                    ((polylineLength(arrow, (low + high) / 2) < fraction * whole) ? low : high) = (low + high) / 2;
                return (low + high) / 2;
            }();
            const Point onWhole = arrow.at(t / 2), onPart = part.at(0.5);
            EXPECT_NEAR(onPart.x, onWhole.x, 1e-3);
            EXPECT_NEAR(onPart.y, onWhole.y, 1e-3);
        }
    }
    // A quarter of a circle of radius 100, by its usual cubic: a length of about 100 π / 2.
    const CubicBezier quarter{{100, 0}, {100, 55.22847498}, {55.22847498, 100}, {0, 100}};
    EXPECT_NEAR(quarter.length(), 100 * std::numbers::pi / 2, 0.05);
}

TEST(RoundedRectPath, StaysWithinItsRectangleAndClampsTheRadius) {
    struct Case {
        const char* name;
        Rect rect;
        double radius;
        CornerStyle style;
        std::size_t elements;
        Point firstPoint;
    };
    const Case cases[] = {
        {"radius 0 is a plain rectangle", {{10, 20}, {30, 40}}, 0, CornerStyle::continuous, 5, {10, 20}},
        {"circular corners start at the radius", {{0, 0}, {100, 50}}, 8, CornerStyle::circular, 10, {8, 0}},
        {"continuous corners start further along", {{0, 0}, {100, 50}}, 8, CornerStyle::continuous, 10, {10.24, 0}},
        {"a radius past half the short side is clamped", {{0, 0}, {16, 6}}, 9, CornerStyle::continuous, 10, {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Path path = roundedRectPath(c.rect, c.radius, c.style);
        ASSERT_EQ(path.elements().size(), c.elements);
        const auto* move = std::get_if<MoveTo>(&path.elements().front());
        ASSERT_NE(move, nullptr);
        EXPECT_NEAR(move->to.x, c.firstPoint.x, 1e-9);
        EXPECT_NEAR(move->to.y, c.firstPoint.y, 1e-9);
        EXPECT_TRUE(std::holds_alternative<ClosePath>(path.elements().back()));
        for (const auto& element : path.elements()) {
            std::vector<Point> points;
            if (auto* l = std::get_if<LineTo>(&element)) points = {l->to};
            if (auto* k = std::get_if<CubicCurveTo>(&element)) points = {k->to, k->control1, k->control2};
            for (Point p : points) {
                EXPECT_GE(p.x, c.rect.origin.x - 1e-9);
                EXPECT_LE(p.x, c.rect.origin.x + c.rect.size.width + 1e-9);
                EXPECT_GE(p.y, c.rect.origin.y - 1e-9);
                EXPECT_LE(p.y, c.rect.origin.y + c.rect.size.height + 1e-9);
            }
        }
    }
}

} // namespace
} // namespace mirelund::platform::ui
