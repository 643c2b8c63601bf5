/*
 * Draws the tour's pictures from literal coordinates. The public methods pass positions, sizes and
 * palette colours to small helpers, which build a path, stroke style or text call and hand it to
 * the shared `context`. The pen keeps nothing between calls, so the order of calls alone decides
 * what covers what: backgrounds and panels come first, their contents after. Texts that must fit a
 * space are measured through `width` before they are drawn. `arrow` alone changes the context's
 * state, and it restores that state before returning.
 */
#include "DesignSystem/DrawingPen.h"

#include "Platform/Ui/PathGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirelund::design {

using namespace platform::ui;

namespace {

constexpr UnitPoint kLeading{0, 0.5};
constexpr UnitPoint kTrailing{1, 0.5};
constexpr UnitPoint kCentre{0.5, 0.5};

// Built on the first call and then shared by reference, so the many uses within one picture don't
// each construct the named colour.
const Color& penAccent() {
    static const Color color = Color::named("accent");
    return color;
}

Path penBox(double x, double y, double w, double h, double r) {
    return roundedRectPath({{x, y}, {w, h}}, r, CornerStyle::continuous);
}

// `x` and `y` are the top-left corner of the circle's bounding box, not its centre:
// `penCircle(185.5, 0.5, 21)` has its centre at (196, 11).
Path penCircle(double x, double y, double d) {
    return Path().arc({x + d / 2, y + d / 2}, d / 2, 0, 2 * std::numbers::pi).close();
}

StrokeStyle penLine(double width) { return StrokeStyle{width}; }

StrokeStyle penRounded(double width) {
    StrokeStyle style{width, LineCap::round, LineJoin::round};
    style.miterLimit = 10;
    return style;
}

// A shape filled, then outlined over it.
void penFilled(GraphicsContext& g, const Path& shape, const Color& fill, const Color& outline, double width) {
    // The fill must come first: a stroke is centred on the path, so a fill laid over it would hide
    // the inner half of the line.
    g.fill(shape, fill);
    g.stroke(shape, outline, penLine(width));
}

void penText(GraphicsContext& g, std::string_view string, Point at, double size, FontWeight weight, const Color& color,
             UnitPoint anchor) {
    g.draw(std::string(string), at, platform::ui::Font::system(size, weight), color, anchor);
}

// `centre` is the middle of the symbol, unlike the corner that `penBox` and `penCircle` take, so
// half of `length` is taken off both ways.
void penSymbol(GraphicsContext& g, std::string_view name, const Color& tint, double length, Point centre) {
    g.drawSymbol(std::string(name), Rect{{centre.x - length / 2, centre.y - length / 2}, {length, length}}, tint);
}

} // namespace

double DrawingPen::width(std::string_view string, double size) const {
    // Without a measure the width is 0, which exceeds no positive limit. The 400 is the regular
    // weight, used even for texts that are then drawn heavier.
    return measure ? measure->width(string, size, 400) : 0;
}

void DrawingPen::menuBarStrip() const {
    GraphicsContext& g = context;
    g.fill(penBox(0, 0, 280, 22, 0), palette.bar);
    g.fill(penBox(104, 0, 72, 17, 6), palette.notch);
    g.fill(penBox(10, 8, 16, 6, 3), palette.strong);
    g.fill(penBox(32, 8, 26, 6, 3), palette.block);
    g.fill(penBox(64, 8, 22, 6, 3), palette.block);
    g.fill(penBox(212, 7, 10, 8, 2), palette.block);
    g.fill(penBox(228, 7, 10, 8, 2), palette.block);
    // The lock and the ring share the centre (196, 11): the ring's box starts at 185.5 and 0.5,
    // and half its diameter is 10.5.
    penSymbol(g, "lock.shield", penAccent(), 13, {196, 11});
    g.stroke(penCircle(185.5, 0.5, 21), penAccent(), penLine(1.5));
    penText(g, "9:41", {272, 12.12}, 8, FontWeight::regular, palette.ink, kTrailing);
}

void DrawingPen::drawLoginItem(std::string_view title, bool isOn) const {
    GraphicsContext& g = context;
    // The strip goes in first, so the panel and the switch are appended after it.
    menuBarStrip();
    penFilled(g, penBox(34, 104, 212, 46, 9), palette.panel, palette.stroke, 0.8);
    // The y is a baseline raised by 0.36 of the text size, as in the fitted texts: 131 − 0.36 × 10
    // = 127.4. Changing the size alone would move the text off its line.
    penText(g, title, {48, 127.4}, 10, FontWeight::regular, palette.ink, kLeading);
    g.fill(penBox(198, 118, 32, 18, 9), isOn ? penAccent() : palette.strong);
    // The knob keeps 2 points from the track, which spans x 198 to 230: switched on it covers 214
    // to 228, switched off 200 to 214. Track and knob both test `isOn`, so they must change
    // together.
    g.fill(penCircle(isOn ? 214 : 200, 120, 14), palette.onAccent);
}

void DrawingPen::drawApps(std::string_view apps, std::string_view websites, const std::vector<std::string>& names,
                          std::string_view status) const {
    GraphicsContext& g = context;
    penFilled(g, penBox(12, 22, 170, 162, 10), palette.panel, palette.stroke, 0.8);
    for (double x : {21.6, 28.6, 35.6}) g.fill(penCircle(x, 29.6, 4.8), palette.block);
    penText(g, apps, {22, 45.66}, 6.5, FontWeight::semibold, palette.muted, kLeading);
    // Three rows are all that fit: they start at 52, 72 and 92, and the last ends at 108. A fourth
    // would span 112 to 128 and run into the websites title. With fewer names the rest stays
    // empty, and the title doesn't move up.
    const std::size_t rows = std::min<std::size_t>(names.size(), 3);
    for (std::size_t i = 0; i < rows; ++i) {
        const double y = 52 + 20 * double(i);
        penFilled(g, penBox(20, y, 154, 16, 5), palette.box, palette.stroke, 0.6);
        // The index wraps round, so a palette with fewer tints than rows repeats them; it needs at
        // least one.
        g.fill(penBox(25, y + 2.5, 11, 11, 2.6), palette.appTints[i % palette.appTints.size()]);
        penText(g, names[i], {41, y + 8.08}, 7, FontWeight::medium, palette.ink, kLeading);
    }
    penText(g, websites, {22, 121.66}, 6.5, FontWeight::semibold, palette.muted, kLeading);
    for (auto [y, barWidth] : {std::pair{128.0, 58.0}, std::pair{148.0, 44.0}}) {
        penFilled(g, penBox(20, y, 154, 16, 5), palette.box, palette.stroke, 0.6);
        // Dot and bar are centred in the 16-point row: 4.4 + 7.2 + 4.4 and 5.6 + 4.8 + 5.6 both
        // make 16.
        g.fill(penCircle(26.4, y + 4.4, 7.2), palette.block);
        g.fill(penBox(38, y + 5.6, barWidth, 4.8, 2.4), palette.strong);
    }
    penFilled(g, penBox(196, 104, 76, 72, 8), palette.panel, palette.stroke, 0.8);
    for (double x : {201.0, 207.0, 213.0}) g.fill(penCircle(x, 109.5, 4), palette.block);
    g.fill(penBox(226, 120, 16, 16, 3.6), palette.appTints[0]);
    // The waiting ring: 300° clockwise from the top.
    const double degree = std::numbers::pi / 180;
    StrokeStyle ring{1.6, LineCap::round, LineJoin::miter};
    // The arc runs from −90° to 210°, leaving a 60° gap at the upper left, just before the top.
    g.stroke(Path().arc({234, 148}, 6, -90 * degree, 210 * degree, true), palette.muted, ring);
    penText(g, status, {234, 164.48}, 7, FontWeight::medium, palette.muted, kCentre);
}

void DrawingPen::drawWindow(const std::vector<std::string>& sections, std::string_view settings, std::string_view clock,
                            std::string_view name, std::string_view upcoming, std::string_view upcomingTime) const {
    GraphicsContext& g = context;
    penFilled(g, penBox(34, 12, 236, 166, 10), palette.panel, palette.stroke, 0.8);
    penFilled(g, penBox(40, 18, 62, 154, 8), palette.box, palette.stroke, 0.6);
    for (double x : {46.7, 53.7, 60.7}) g.fill(penCircle(x, 24.7, 4.6), palette.block);
    const std::size_t entries = std::min<std::size_t>(sections.size(), 3);
    for (std::size_t i = 0; i < entries; ++i) {
        // `y` is the entry's baseline, 47.5, 61.5 or 75.5, and the 2.52 taken off below is 0.36 ×
        // 7. More than three entries would reach the settings title.
        const double y = 47.5 + 14 * double(i);
        // The first entry always stands selected, whatever it reads.
        if (i == 0) {
            g.fill(penBox(46, 38, 50, 13, 4), penAccent());
            penText(g, sections[i], {52, y - 2.52}, 7, FontWeight::semibold, palette.onAccent, kLeading);
        } else {
            penText(g, sections[i], {52, y - 2.52}, 7, FontWeight::medium, palette.ink, kLeading);
        }
    }
    penText(g, settings, {52, 92.84}, 6, FontWeight::semibold, palette.muted, kLeading);
    for (auto [y, barWidth] :
         {std::pair{101.0, 34.0}, std::pair{113.0, 40.0}, std::pair{125.0, 30.0}, std::pair{137.0, 26.0}})
        g.fill(penBox(52, y, barWidth, 4.5, 2.25), palette.strong);

    penFilled(g, penBox(110, 22, 152, 70, 8), palette.box, palette.stroke, 0.6);
    penText(g, clock, {118, 44.8}, 20, FontWeight::semibold, palette.ink, kLeading);
    penText(g, name, {118, 63.48}, 7, FontWeight::medium, palette.muted, kLeading);
    g.fill(penBox(118, 76, 136, 4, 2), palette.block);
    // Laid over the track drawn just before it: 52 of 136 points, about 38 % filled.
    g.fill(penBox(118, 76, 52, 4, 2), penAccent());

    penFilled(g, penBox(110, 100, 72, 44, 8), palette.box, palette.stroke, 0.6);
    g.fill(penBox(118, 110, 32, 4.5, 2.25), palette.strong);
    g.fill(penBox(118, 122, 24, 11, 5.5), palette.block);
    g.fill(penBox(146, 122, 24, 11, 5.5), palette.block);

    penFilled(g, penBox(190, 100, 72, 44, 8), palette.box, palette.stroke, 0.6);
    penText(g, upcoming, {198, 113.48}, 7, FontWeight::semibold, palette.ink, kLeading);
    penText(g, upcomingTime, {198, 126.66}, 6.5, FontWeight::regular, palette.muted, kLeading);
}

// Only `x` varies; the heights are fixed, so two faces always line up. The symbol's centre is the
// tile's: for `x` = 30 the tile spans 42 to 62 and the symbol sits at (52, 58).
void DrawingPen::widgetFace(double x, std::string_view name) const {
    GraphicsContext& g = context;
    penFilled(g, penBox(x, 36, 100, 100, 18), palette.panel, palette.stroke, 0.8);
    g.fill(penBox(x + 12, 48, 20, 20, 5.5), palette.moss);
    penSymbol(g, name, palette.onMoss, 10, {x + 22, 58});
}

void DrawingPen::drawWidget(std::string_view name, std::string_view start, std::string_view question,
                            std::string_view warning, std::string_view confirm) const {
    GraphicsContext& g = context;
    // A fitted text: shrunk to its limit, its anchor lowered with its size.
    auto fitted = [&](std::string_view string, double startSize, double limit, FontWeight weight, const Color& color,
                      double x, double y0, UnitPoint anchor) {
        const double measured = width(string, startSize);
        // Assumes width grows in proportion to size. A name 75 wide at 8.5 with limit 60 is set at
        // 8.5 × 60 / 75 = 6.8. The division runs only when the limit is exceeded, so a width of 0
        // never divides.
        const double size = measured > limit ? startSize * limit / measured : startSize;
        // Uses the final size, so a shrunk text keeps its baseline: at 6.8 the anchor for `y0` =
        // 92 is 89.55, at 8.5 it is 88.94.
        penText(g, string, {x, y0 - 0.36 * size}, size, weight, color, anchor);
    };

    // A menu bar of its own, lower than the strip's, without status items or the ring.
    g.fill(penBox(0, 0, 280, 20, 0), palette.bar);
    g.fill(penBox(104, 0, 72, 15, 6), palette.notch);
    g.fill(penBox(10, 7, 16, 6, 3), palette.strong);
    g.fill(penBox(32, 7, 26, 6, 3), palette.block);
    g.fill(penBox(64, 7, 22, 6, 3), palette.block);
    penSymbol(g, "lock.shield", palette.ink, 12, {196, 10});
    penText(g, "9:41", {272, 10.62}, 8, FontWeight::regular, palette.ink, kTrailing);

    widgetFace(30, "lock.open.fill");
    // The limit ends the name at 42 + 60 = 102, short of the blue circle that starts at 105.4.
    fitted(name, 8.5, 60, FontWeight::semibold, palette.ink, 42, 92, kLeading);
    g.fill(penCircle(105.4, 84.4, 9.2), Color::named("blue"));
    g.fill(penCircle(114.4, 84.4, 9.2), Color::named("indigo"));
    g.fill(penBox(42, 106, 76, 17, 8.5), palette.moss);
    penSymbol(g, "play.fill", palette.onMoss, 6, {52.5, 114.5});
    fitted(start, 7.2, 56, FontWeight::semibold, palette.onMoss, 59, 117.6, kLeading);

    // Sits in the gap between the faces, x 130 to 150, at their middle height, 86.
    g.stroke(Path().move({137, 80}).line({142, 86}).line({137, 92}), palette.strong, penRounded(1.6));

    widgetFace(150, "lock.fill");
    fitted(question, 7.4, 78, FontWeight::semibold, palette.ink, 162, 88, kLeading);
    fitted(warning, 6.4, 78, FontWeight::regular, palette.muted, 162, 99, kLeading);
    g.fill(penBox(162, 106, 76, 17, 8.5), palette.moss);
    // Centred on the button, whose middle is 162 + 38 = 200; the limit of 68 leaves 4 points at
    // either side.
    fitted(confirm, 7.2, 68, FontWeight::semibold, palette.onMoss, 200, 117.6, kCentre);
}

void DrawingPen::arrow(const DrawingArrow& arrow, double drawn, double head) const {
    GraphicsContext& g = context;
    const StrokeStyle style = penRounded(2.2);
    // A curve of no length would still leave a round cap's dot.
    if (drawn > 0) {
        // The trimmed curve has control points of its own; the full curve's would bend the shorter
        // piece differently.
        const CubicBezier shown = arrow.curve().trimmedTo(drawn);
        g.stroke(Path().move(shown.start).curve(shown.end, shown.control1, shown.control2), penAccent(), style);
    }
    if (head > 0) {
        // Opacity, translation and rotation below would otherwise carry over to whatever is drawn
        // next.
        g.save();
        // Multiplied into the current opacity, so an arrow inside a faded picture stays faded; a
        // `head` above 1 counts as 1.
        g.setOpacity(g.opacity() * std::min(head, 1.0));
        // Moving before rotating puts the origin on the end point, so the head turns about its own
        // tip at (0, 0).
        g.translateBy(arrow.end.x, arrow.end.y);
        // The direction from the last control point to the end is the curve's heading there. With
        // `control2` straight above the end the angle is 90° and the head points down.
        g.rotate(std::atan2(arrow.end.y - arrow.control2.y, arrow.end.x - arrow.control2.x));
        g.stroke(Path().move({-7, -5}).line({0, 0}).line({-7, 5}), penAccent(), style);
        g.restore();
    }
}

} // namespace mirelund::design
