/*
 * Turns drawing calls into recorded commands. Transform calls only change the current state, and
 * each drawing call stores its arguments with a copy of that state, so later changes leave earlier
 * commands as they were.
 */
#include "Platform/Ui/Canvas.h"

#include <cmath>

namespace mirelund::platform::ui {

// The product of the two matrices, with `m` applied to a point first. If this moves by (10, 0) and
// `m` doubles, the point (3, 0) becomes (6, 0) and then (16, 0).
Transform Transform::concatenating(const Transform& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b,        a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
}

void GraphicsContext::translateBy(double x, double y) { concatenate({1, 0, 0, 1, x, y}); }
void GraphicsContext::scaleBy(double x, double y) { concatenate({x, 0, 0, y, 0, 0}); }
void GraphicsContext::rotate(double radians) {
    double c = std::cos(radians), s = std::sin(radians);
    concatenate({c, s, -s, c, 0, 0});
}
void GraphicsContext::concatenate(const Transform& transform) {
    // The new transform goes inside the current one, so the order of calls matters: a translation
    // after a doubling moves twice as far.
    state_.transform = state_.transform.concatenating(transform);
}
void GraphicsContext::restore() {
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
}

void GraphicsContext::fill(Path path, ShapeStyle style, bool evenOdd) {
    record(FillCommand{std::move(path), std::move(style), evenOdd});
}
void GraphicsContext::stroke(Path path, ShapeStyle style, StrokeStyle strokeStyle) {
    record(StrokeCommand{std::move(path), std::move(style), std::move(strokeStyle)});
}
void GraphicsContext::draw(std::string text, Point at, Font font, ShapeStyle style, UnitPoint anchor) {
    record(TextCommand{std::move(text), at, font, std::move(style), anchor});
}
void GraphicsContext::drawSymbol(std::string systemName, Rect in, ShapeStyle style) {
    record(SymbolCommand{std::move(systemName), in, std::move(style)});
}

} // namespace mirelund::platform::ui
