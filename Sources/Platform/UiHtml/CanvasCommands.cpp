/*
 * Turns a display list into one JSON array: the canvas width and height, then an array for each
 * command kept, opening with a letter for its kind, its transform and its opacity. canvasCommands
 * walks the list in order and the append helpers add their piece to the end of one shared string,
 * so the order of the calls is the format that the page reads. pathBounds walks the same paths
 * separately, to find the box that is written beside a gradient. Commands that cannot be drawn are
 * left out, and limits on commands, path elements, dashes, gradient stops and text bound the size
 * of the result.
 */
#include "Platform/UiHtml/CanvasCommands.h"

#include "Platform/UiHtml/RoundedNumber.h"
#include "Platform/UiHtml/SymbolIcons.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace mirelund::platform::ui::html {
namespace {

constexpr double kTau = 2 * std::numbers::pi;
// The command and path element limits do not count dashes or gradient stops, so these two caps
// bound what one command can add. Entries past the cap are dropped from the end.
constexpr std::size_t kMaxDashLengths = 64;
constexpr std::size_t kMaxGradientStops = 64;
// An angle the page is given is always written as recorded.
static_assert(kMaxCanvasArcAngle <= kLargestWrittenNumber);

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", byte);
        } else {
            out += c;
        }
    }
    out += '"';
}

// The allowed characters need no escaping in JSON, which is what lets appendVariable write a name
// as it is. Empty names and names over 64 characters are refused.
bool isCanvasTokenName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The name is written unescaped, so callers must pass a fixed name or one that isCanvasTokenName
// accepted. The leading "v" tells a variable apart from a gradient's "g"; a literal color is a
// plain string instead.
void appendVariable(std::string& out, std::string_view name, double opacity) {
    out += "[\"v\",\"";
    out += name;
    out += "\",";
    appendFine(out, std::clamp(opacity, 0.0, 1.0));
    out += ']';
}

void appendColor(std::string& out, const Color& color) {
    if (!color.name.empty()) {
        if (!isCanvasTokenName(color.name)) {
            // A refused name paints fully transparent, so the command keeps its place and the JSON
            // stays well formed.
            out += "\"rgba(0,0,0,0)\"";
            return;
        }
        appendVariable(out, "--color-" + color.name, color.opacity);
        return;
    }
    // The finite check comes before the clamp because clamping NaN gives NaN, which lround cannot
    // turn into a usable integer. An infinite channel therefore becomes 0, not 255, and 0.5
    // becomes 127.5, rounded to 128.
    auto channel = [](double v) {
        return static_cast<int>(std::lround(std::clamp(std::isfinite(v) ? v : 0, 0.0, 1.0) * 255));
    };
    fmt::format_to(std::back_inserter(out), "\"rgba({},{},{},", channel(color.red), channel(color.green),
                   channel(color.blue));
    appendFine(out, std::clamp(std::isfinite(color.opacity) ? color.opacity : 0, 0.0, 1.0));
    out += ")\"";
}

void appendPaint(std::string& out, const ShapeStyle& style, const Rect* box) {
    if (auto* color = std::get_if<Color>(&style)) {
        appendColor(out, *color);
        return;
    }
    if (auto* level = std::get_if<HierarchicalStyle>(&style)) {
        // The enumerator's value is the index, so this order must follow HierarchicalStyle, and a
        // new level needs an entry here.
        static constexpr const char* kVariables[] = {"--label-primary", "--label-secondary", "--label-tertiary",
                                                     "--label-quaternary", "--tint"};
        appendVariable(out, kVariables[static_cast<int>(*level)], 1);
        return;
    }
    // A style that is neither of the two kinds above has to be a gradient; std::get throws if it
    // is not.
    const auto& gradient = std::get<LinearGradient>(style);
    out += "[\"g\",[";
    appendFine(out, gradient.startPoint.x);
    out += ',';
    appendFine(out, gradient.startPoint.y);
    out += ',';
    appendFine(out, gradient.endPoint.x);
    out += ',';
    appendFine(out, gradient.endPoint.y);
    out += "],";
    // The gradient's points are written as given, not scaled to the box. The box goes beside them,
    // and 0 holds its place when the caller has none, so the stops keep the same index.
    if (box) {
        out += '[';
        appendLength(out, box->origin.x);
        out += ',';
        appendLength(out, box->origin.y);
        out += ',';
        appendLength(out, box->size.width);
        out += ',';
        appendLength(out, box->size.height);
        out += ']';
    } else {
        out += '0';
    }
    out += ",[";
    const std::size_t stops = std::min(gradient.stops.size(), kMaxGradientStops);
    for (std::size_t i = 0; i < stops; ++i) {
        if (i) out += ',';
        out += '[';
        appendColor(out, gradient.stops[i].color);
        out += ',';
        appendFine(out,
                   std::clamp(std::isfinite(gradient.stops[i].location) ? gradient.stops[i].location : 0, 0.0, 1.0));
        out += ']';
    }
    out += "]]";
}

void appendPoint(std::string& out, Point p) {
    appendLength(out, p.x);
    out += ' ';
    appendLength(out, p.y);
}

// Writes the whole path as one JSON string of letters and numbers parted by spaces, which needs no
// escaping. The letters look like SVG path data, but A differs: it carries center, radius, start
// angle, end angle and a direction flag.
void appendPath(std::string& out, const Path& path) {
    out += '"';
    bool first = true;
    for (const auto& element : path.elements()) {
        if (!first) out += ' ';
        first = false;
        if (auto* m = std::get_if<MoveTo>(&element)) {
            out += "M ";
            appendPoint(out, m->to);
        } else if (auto* l = std::get_if<LineTo>(&element)) {
            out += "L ";
            appendPoint(out, l->to);
        } else if (auto* q = std::get_if<QuadCurveTo>(&element)) {
            out += "Q ";
            appendPoint(out, q->control);
            out += ' ';
            appendPoint(out, q->to);
        } else if (auto* c = std::get_if<CubicCurveTo>(&element)) {
            out += "C ";
            appendPoint(out, c->control1);
            out += ' ';
            appendPoint(out, c->control2);
            out += ' ';
            appendPoint(out, c->to);
        } else if (auto* a = std::get_if<ArcTo>(&element)) {
            out += "A ";
            appendPoint(out, a->center);
            out += ' ';
            appendLength(out, std::max(0.0, a->radius));
            out += ' ';
            appendFine(out, a->startAngle);
            out += ' ';
            appendFine(out, a->endAngle);
            // The flag has the sense of the canvas arc call's last argument, counterclockwise, so
            // a clockwise arc gives 0.
            out += a->clockwise ? " 0" : " 1";
        } else {
            out += 'Z';
        }
    }
    out += '"';
}

void appendTransform(std::string& out, const Transform& t) {
    // The identity shrinks to a single 0. The comparison is exact, so a transform that is merely
    // close to identity is written in full.
    if (t == Transform{}) {
        out += '0';
        return;
    }
    out += '[';
    appendFine(out, t.a);
    out += ',';
    appendFine(out, t.b);
    out += ',';
    appendFine(out, t.c);
    out += ',';
    appendFine(out, t.d);
    out += ',';
    appendLength(out, t.tx);
    out += ',';
    appendLength(out, t.ty);
    out += ']';
}

std::string_view textStyleToken(TextStyle style) {
    static constexpr std::array<std::string_view, 11> kNames = {"largeTitle", "title",       "title2",  "title3",
                                                                "headline",   "subheadline", "body",    "callout",
                                                                "footnote",   "caption",     "caption2"};
    return kNames[static_cast<std::size_t>(style)];
}

void appendFont(std::string& out, const Font& font) {
    out += '[';
    if (font.size) appendLength(out, *font.size);
    else appendJsonString(out, textStyleToken(font.style));
    // An explicit weight wins, even for a headline. The enumerators count up in hundreds: value 0
    // gives 100 and value 3 gives 400.
    const int weight = font.weight                         ? 100 * (static_cast<int>(*font.weight) + 1)
                       : font.style == TextStyle::headline ? 600
                                                           : 400;
    // Indexed by the design's enumerator value; the numbers are the codes the page receives, so
    // the order here and the codes there must change together.
    static constexpr int kDesign[] = {0, 3, 1, 2}; // standard, rounded, monospaced, serif
    fmt::format_to(std::back_inserter(out), ",{},{},{},{}]", weight, kDesign[static_cast<int>(font.design)],
                   font.italic ? 1 : 0, font.monospacedDigit ? 1 : 0);
}

std::string_view cutText(std::string_view text) {
    if (text.size() <= kMaxCanvasTextBytes) return text;
    // text[end] is the first byte that would be dropped. If it is a UTF-8 continuation byte, the
    // cut would split a character, so the end moves back to that character's lead byte and the
    // whole character goes. A three-byte character starting one byte before the limit thus
    // shortens the text to the limit minus one.
    std::size_t end = kMaxCanvasTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Bounds gathered point by point.
struct Extent {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Keeps the initial zeros from counting as a point: (5, 5) and (8, 9) give a box from 5 to 8
    // across, not from 0 to 8.
    bool empty = true;

    void add(Point p) {
        // One infinite coordinate would make the whole box infinite, so such points are left out.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        if (empty) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            empty = false;
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
};

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
    const double u = 1 - t;
    auto along = [&](double a, double b, double c, double d) {
        return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    return {along(p0.x, p1.x, p2.x, p3.x), along(p0.y, p1.y, p2.y, p3.y)};
}

// Where a cubic's derivative a t² + b t + c is zero inside (0, 1).
template <class Each>
void turningPoints(double a, double b, double c, Each each) {
    // The ends are excluded because the curve's end points are added to the extent separately.
    auto inside = [&](double t) {
        if (t > 0 && t < 1) each(t);
    };
    // With almost no squared term the quadratic formula would divide by nearly zero, so the
    // derivative is solved as a line. If that is flat too, there is no single turning point to
    // report.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) inside(-c / b);
        return;
    }
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return;
    const double root = std::sqrt(discriminant);
    inside((-b + root) / (2 * a));
    inside((-b - root) / (2 * a));
}

// Does not add p0: the caller must already have it in the extent. The box is tight because it uses
// the curve's own turning points, not its controls. For values 0, 1, 1, 0 on one axis the
// derivative gives a = 0, b = -2, c = 1, so t = 0.5 and the curve reaches 0.75, not 1.
void addCubic(Extent& extent, Point p0, Point p1, Point p2, Point p3) {
    extent.add(p3);
    auto axis = [&](double q0, double q1, double q2, double q3) {
        // These are the derivative's coefficients divided by 3, which leaves its zeros where they
        // are. The point added at each zero has both coordinates on the curve, so it cannot widen
        // the box beyond what is drawn.
        turningPoints(-q0 + 3 * q1 - 3 * q2 + q3, 2 * (q0 - 2 * q1 + q2), q1 - q0,
                      [&](double t) { extent.add(cubicAt(p0, p1, p2, p3, t)); });
    };
    axis(p0.x, p1.x, p2.x, p3.x);
    axis(p0.y, p1.y, p2.y, p3.y);
}

void addArc(Extent& extent, const ArcTo& arc) {
    auto at = [&](double angle) {
        return Point{arc.center.x + arc.radius * std::cos(angle), arc.center.y + arc.radius * std::sin(angle)};
    };
    // Clockwise means growing angles here, so the sweep must end up positive for a clockwise arc
    // and negative otherwise. A clockwise arc from 0 to -π/2 starts with a sweep of -π/2 and
    // becomes 3π/2, the long way round.
    double sweep = arc.endAngle - arc.startAngle;
    if (!std::isfinite(sweep)) {
        extent.add(at(arc.startAngle));
        return;
    }
    // As the page's canvas draws it: a sweep of a whole turn or more in the drawn direction is a whole circle.
    if (arc.clockwise ? sweep >= kTau : sweep <= -kTau) sweep = arc.clockwise ? kTau : -kTau;
    else if (arc.clockwise && sweep < 0) sweep = std::fmod(sweep, kTau) + kTau;
    else if (!arc.clockwise && sweep > 0) sweep = std::fmod(sweep, kTau) - kTau;
    // Within a turn of zero (fmod is exact), so the quarters the sweep crosses are small whole numbers that
    // each step changes: at most five of them, however far round the angles lie.
    const double start = std::fmod(arc.startAngle, kTau);
    const double from = std::min(start, start + sweep);
    const double to = std::max(start, start + sweep);
    extent.add(at(start));
    // A circle's extremes lie at multiples of a quarter turn, so those inside the sweep and the
    // two ends fix the box. From angle 1 over a sweep of 2.5, the first quarter is ceil(1 / 1.571)
    // = 1; quarters 1 and 2 (1.571 and 3.142) are added, and 3 (4.712) lies past the end at 3.5.
    for (double quarter = std::ceil(from / (kTau / 4)); quarter * (kTau / 4) <= to; ++quarter)
        extent.add(at(quarter * (kTau / 4)));
    extent.add(at(start + sweep));
}

// An arc whose angles are finite and within the range, so that the page is given the angles recorded.
bool isDrawableArc(const ArcTo& arc) {
    // NaN fails both comparisons, so it counts as undrawable without a check of its own.
    return std::abs(arc.startAngle) <= kMaxCanvasArcAngle && std::abs(arc.endAngle) <= kMaxCanvasArcAngle;
}

bool hasUndrawableArc(const Path& path) {
    return std::ranges::any_of(path.elements(), [](const PathElement& element) {
        const auto* arc = std::get_if<ArcTo>(&element);
        return arc && !isDrawableArc(*arc);
    });
}

} // namespace

// Gives the box of the geometry alone, without any line width. A path with no finite point gives a
// default Rect.
Rect pathBounds(const Path& path) {
    Extent extent;
    Point current;
    Point subpathStart;
    bool hasCurrent = false;
    for (const auto& element : path.elements()) {
        if (auto* m = std::get_if<MoveTo>(&element)) {
            current = subpathStart = m->to;
            extent.add(current);
        } else if (auto* l = std::get_if<LineTo>(&element)) {
            // A line that opens the path has nowhere to come from, so it acts as a move to its own
            // end.
            if (!hasCurrent) extent.add(l->to);
            current = l->to;
            extent.add(current);
        } else if (auto* q = std::get_if<QuadCurveTo>(&element)) {
            // A curve that opens the path starts at its first control point, as on an HTML canvas.
            // The cubic case below does the same.
            const Point from = hasCurrent ? current : q->control;
            // A quadratic is the cubic whose controls sit two thirds of the way to its control.
            const Point c1{from.x + 2.0 / 3 * (q->control.x - from.x), from.y + 2.0 / 3 * (q->control.y - from.y)};
            const Point c2{q->to.x + 2.0 / 3 * (q->control.x - q->to.x), q->to.y + 2.0 / 3 * (q->control.y - q->to.y)};
            if (!hasCurrent) extent.add(from);
            addCubic(extent, from, c1, c2, q->to);
            current = q->to;
        } else if (auto* c = std::get_if<CubicCurveTo>(&element)) {
            const Point from = hasCurrent ? current : c->control1;
            if (!hasCurrent) extent.add(from);
            addCubic(extent, from, c->control1, c->control2, c->to);
            current = c->to;
        } else if (auto* a = std::get_if<ArcTo>(&element)) {
            // The straight line a canvas draws from the current point to the arc's start needs no
            // step of its own, since its ends are enough to bound it.
            addArc(extent, *a);
            current = {a->center.x + a->radius * std::cos(a->endAngle),
                       a->center.y + a->radius * std::sin(a->endAngle)};
            // An arc that opens the path also starts the subpath, so a later close returns to the
            // arc's first point.
            if (!hasCurrent)
                subpathStart = {a->center.x + a->radius * std::cos(a->startAngle),
                                a->center.y + a->radius * std::sin(a->startAngle)};
        } else {
            current = subpathStart;
        }
        hasCurrent = true;
    }
    if (extent.empty) return {};
    return Rect{{extent.minX, extent.minY}, {extent.maxX - extent.minX, extent.maxY - extent.minY}};
}

// The result is always a complete array: a limit ends the list early but still reaches the closing
// bracket.
std::string canvasCommands(const DisplayList& list) {
    std::string out;
    out.reserve(64 + list.commands.size() * 96);
    out += '[';
    // With 0.0 as the first argument, std::max returns 0 for NaN as well as for negative sizes;
    // swapping the arguments would let NaN through. The stroke's lengths below rely on the same
    // order.
    appendLength(out, std::max(0.0, list.size.width));
    out += ',';
    appendLength(out, std::max(0.0, list.size.height));
    std::size_t commands = 0;
    std::size_t pathElements = 0;
    for (const auto& command : list.commands) {
        const Path* path = nullptr;
        if (auto* fill = std::get_if<FillCommand>(&command.operation)) path = &fill->path;
        else if (auto* stroke = std::get_if<StrokeCommand>(&command.operation)) path = &stroke->path;
        const std::size_t elements = path ? path->elements().size() : 0;
        // The subtraction cannot wrap, because this test keeps pathElements at or below the limit.
        // With 3 elements left, a path of 3 fits and one of 4 ends the loop. Stopping, rather than
        // passing over the large path, means that nothing recorded later is drawn without it.
        if (commands == kMaxCanvasCommands || elements > kMaxCanvasPathElements - pathElements) break;

        // Skipped before the counters move, so an undrawable path or an unknown symbol uses up
        // none of the limits.
        if (path && hasUndrawableArc(*path)) continue;
        const SymbolOutline* outline = nullptr;
        if (auto* symbol = std::get_if<SymbolCommand>(&command.operation)) {
            outline = symbolOutline(symbol->systemName);
            if (!outline) continue;
        }
        ++commands;
        pathElements += elements;

        // Opens the command's array and leaves it open after a comma; each branch below must add
        // its fields and the closing bracket.
        auto head = [&](const char* kind) {
            out += ",[\"";
            out += kind;
            out += "\",";
            appendTransform(out, command.transform);
            out += ',';
            appendFine(out, std::clamp(std::isfinite(command.opacity) ? command.opacity : 0, 0.0, 1.0));
            out += ',';
        };
        if (auto* fill = std::get_if<FillCommand>(&command.operation)) {
            head("f");
            appendPath(out, fill->path);
            out += ',';
            const Rect box = pathBounds(fill->path);
            appendPaint(out, fill->style, &box);
            out += fill->evenOdd ? ",1]" : ",0]";
        } else if (auto* stroke = std::get_if<StrokeCommand>(&command.operation)) {
            head("s");
            appendPath(out, stroke->path);
            out += ',';
            // The path's own box, not widened by the line width, so a gradient on a stroke is
            // placed by the same box as on a fill of that path.
            const Rect box = pathBounds(stroke->path);
            appendPaint(out, stroke->style, &box);
            const StrokeStyle& s = stroke->stroke;
            out += ',';
            appendLength(out, std::max(0.0, s.lineWidth));
            // Cap and join go out as their enumerator values, so reordering those enums changes
            // what the page reads.
            fmt::format_to(std::back_inserter(out), ",{},{},", static_cast<int>(s.lineCap),
                           static_cast<int>(s.lineJoin));
            appendLength(out, std::max(0.0, s.miterLimit));
            out += ",[";
            const std::size_t lengths = std::min(s.dash.size(), kMaxDashLengths);
            for (std::size_t i = 0; i < lengths; ++i) {
                if (i) out += ',';
                appendLength(out, std::max(0.0, s.dash[i]));
            }
            out += "],";
            appendLength(out, s.dashPhase);
            out += ']';
        } else if (auto* text = std::get_if<TextCommand>(&command.operation)) {
            head("t");
            // Cut before escaping, so the limit counts the text's own bytes and cannot split an
            // escape sequence.
            appendJsonString(out, cutText(text->text));
            out += ',';
            appendLength(out, text->at.x);
            out += ',';
            appendLength(out, text->at.y);
            out += ',';
            appendFont(out, text->font);
            out += ',';
            // No text is measured here, so a gradient on text is written with 0 in place of its
            // box.
            appendPaint(out, text->style, nullptr);
            out += ',';
            appendFine(out, text->anchor.x);
            out += ',';
            appendFine(out, text->anchor.y);
            out += ']';
        } else if (auto* symbol = std::get_if<SymbolCommand>(&command.operation)) {
            head("y");
            out += '[';
            appendLength(out, symbol->in.origin.x);
            out += ',';
            appendLength(out, symbol->in.origin.y);
            out += ',';
            appendLength(out, symbol->in.size.width);
            out += ',';
            appendLength(out, symbol->in.size.height);
            out += "],";
            const Rect box{{0, 0}, {24, 24}}; // the icon's own square, where it is painted
            appendPaint(out, symbol->style, &box);
            // The outline cannot be null here, as symbols without one were skipped above. The flag
            // tells whether its paths are stroked or filled.
            out += outline->stroked ? ",1,[" : ",0,[";
            bool first = true;
            for (auto data : outline->paths) {
                // The first empty entry ends the outline's paths; anything after it is not
                // written.
                if (data.empty()) break;
                if (!first) out += ',';
                first = false;
                appendJsonString(out, data);
            }
            out += "]]";
        }
    }
    out += ']';
    return out;
}

} // namespace mirelund::platform::ui::html
