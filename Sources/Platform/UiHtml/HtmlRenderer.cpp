#include "Platform/UiHtml/HtmlRenderer.h"

#include <cctype>

#include "Platform/Ui/Canvas.h"
#include "Platform/Ui/Layout.h"
#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/CanvasCommands.h"
#include "Platform/UiHtml/ImageDataUri.h"
#include "Platform/UiHtml/RoundedNumber.h"
#include "Platform/UiHtml/Stylesheet.h"
#include "Platform/UiHtml/SymbolIcons.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace mirelund::platform::ui::html {
namespace {

// A length in CSS pixels.
std::string px(double value) { return roundedLength(value) + "px"; }

bool isTokenName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string withOpacity(const std::string& color, double opacity) {
    if (opacity >= 1) return color;
    return fmt::format("color-mix(in srgb,{} {}%,transparent)", color,
                       roundedLength(std::clamp(opacity, 0.0, 1.0) * 100));
}

std::string css(const Color& color, std::string_view shade);

std::string css(const Color& color) {
    if (!color.name.empty()) {
        if (!isTokenName(color.name)) return "transparent";
        // "strong-green": the palette colour's shade that carries white text.
        if (color.name.starts_with("strong-") && color.name.size() > 7) {
            Color base = color;
            base.name.erase(0, 7);
            return css(base, "strong");
        }
        return withOpacity("var(--color-" + color.name + ")", color.opacity);
    }
    auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return fmt::format("rgba({},{},{},{})", channel(color.red), channel(color.green), channel(color.blue),
                       roundedLength(std::clamp(color.opacity, 0.0, 1.0)));
}

std::string css(HierarchicalStyle style) {
    switch (style) {
    case HierarchicalStyle::primary: return "var(--label-primary)";
    case HierarchicalStyle::secondary: return "var(--label-secondary)";
    case HierarchicalStyle::tertiary: return "var(--label-tertiary)";
    case HierarchicalStyle::quaternary: return "var(--label-quaternary)";
    case HierarchicalStyle::tint: return "var(--tint)";
    }
    return "currentColor";
}

// A style as a colour, for places that take no gradient: a gradient gives its first stop.
std::string cssColor(const ShapeStyle& style) {
    if (auto* c = std::get_if<Color>(&style)) return css(*c);
    if (auto* h = std::get_if<HierarchicalStyle>(&style)) return css(*h);
    const auto& g = std::get<LinearGradient>(style);
    return g.stops.empty() ? "transparent" : css(g.stops.front().color);
}

// A named colour in one of the stylesheet's shades of it: "text" reads as text on the scheme's backgrounds,
// "strong" carries white text. A name without that shade keeps its colour; a literal colour is its own shade.
std::string css(const Color& color, std::string_view shade) {
    if (color.name.empty() || !isTokenName(color.name)) return css(color);
    return withOpacity(fmt::format("var(--{}-{},var(--color-{}))", shade, color.name, color.name), color.opacity);
}

// A style as the colour of text, where the palette's bright fills would not read.
std::string cssTextColor(const ShapeStyle& style) {
    if (auto* c = std::get_if<Color>(&style)) return css(*c, "text");
    if (auto* h = std::get_if<HierarchicalStyle>(&style))
        return *h == HierarchicalStyle::tint ? "var(--tint-text)" : css(*h);
    const auto& g = std::get<LinearGradient>(style);
    return g.stops.empty() ? "transparent" : css(g.stops.front().color, "text");
}

// Where a stop at `location` between the gradient's unit points falls on CSS's gradient line, which runs
// through the box's centre and ends where the perpendiculars through its corners cross it. Measured in the
// unit square, so a band placed by its points (a sheen, a shimmer) moves with them; a gradient from edge to
// edge keeps its stops where they are.
double gradientLinePercent(const LinearGradient& g, double location) {
    const double dx = g.endPoint.x - g.startPoint.x;
    const double dy = g.endPoint.y - g.startPoint.y;
    const double length = std::hypot(dx, dy);
    if (!(length > 0)) return location * 100;
    const double ux = dx / length, uy = dy / length;
    const double line = std::abs(ux) + std::abs(uy);
    const double px = g.startPoint.x + dx * location - 0.5;
    const double py = g.startPoint.y + dy * location - 0.5;
    return ((px * ux + py * uy) + line / 2) / line * 100;
}

// A style as a CSS background.
std::string cssPaint(const ShapeStyle& style) {
    const auto* g = std::get_if<LinearGradient>(&style);
    if (!g) return cssColor(style);
    // CSS measures the angle clockwise from "to top".
    const double dx = g->endPoint.x - g->startPoint.x;
    const double dy = g->endPoint.y - g->startPoint.y;
    double degrees = std::atan2(dx, -dy) * 180 / std::numbers::pi;
    if (degrees < 0) degrees += 360;
    std::string out = "linear-gradient(" + roundedLength(degrees) + "deg";
    for (const auto& stop : g->stops)
        out += "," + css(stop.color) + " " + roundedLength(gradientLinePercent(*g, stop.location)) + "%";
    return out + ")";
}

// A tilted gradient's opacity as an image the browser draws at the painted area's own size: an SVG without a
// size of its own takes that area's, and its percentages resolve against it, so the band keeps its angle and
// place on a box of any proportions, as CSS's gradients (whose angle is fixed) cannot.
std::string gradientOpacityImage(const LinearGradient& g) {
    std::string svg = fmt::format("<svg xmlns='http://www.w3.org/2000/svg'><linearGradient id='g' "
                                  "gradientUnits='userSpaceOnUse' x1='{}%' y1='{}%' x2='{}%' y2='{}%'>",
                                  roundedLength(g.startPoint.x * 100), roundedLength(g.startPoint.y * 100),
                                  roundedLength(g.endPoint.x * 100), roundedLength(g.endPoint.y * 100));
    for (const auto& stop : g.stops)
        svg += fmt::format("<stop offset='{}' stop-opacity='{}'/>", roundedLength(stop.location),
                           roundedLength(std::clamp(stop.color.opacity, 0.0, 1.0)));
    svg += "</linearGradient><rect width='100%' height='100%' fill='url(#g)'/></svg>";
    std::string url = "url(\"data:image/svg+xml,";
    for (char c : svg) {
        switch (c) {
        case '%': url += "%25"; break;
        case '#': url += "%23"; break;
        case '<': url += "%3C"; break;
        case '>': url += "%3E"; break;
        case '"': url += "%22"; break;
        default: url += c;
        }
    }
    return url + "\")";
}

std::string opacityMask(const LinearGradient& g) {
    const std::string image = gradientOpacityImage(g);
    return "-webkit-mask:" + image + " 0 0/100% 100% no-repeat;mask:" + image + " 0 0/100% 100% no-repeat;";
}

// The one colour a gradient shows, when its stops differ only in opacity (a clear stop counts as any colour).
std::optional<Color> onlyColor(const LinearGradient& g) {
    std::optional<Color> only;
    for (const auto& stop : g.stops) {
        if (stop.color.opacity <= 0) continue;
        Color opaque = stop.color;
        opaque.opacity = 1;
        if (only && !(*only == opaque)) return std::nullopt;
        only = opaque;
    }
    return only;
}

bool isTilted(const LinearGradient& g) { return g.startPoint.x != g.endPoint.x && g.startPoint.y != g.endPoint.y; }

std::string radius(const Shape& shape) {
    if (auto* r = std::get_if<RoundedRectangle>(&shape)) return px(r->cornerRadius);
    if (std::holds_alternative<Capsule>(shape)) return "9999px";
    if (std::holds_alternative<Circle>(shape) || std::holds_alternative<Ellipse>(shape)) return "50%";
    return {};
}

std::string pathData(const Path& path) {
    std::string d;
    Point current;
    auto point = [](Point p) { return roundedLength(p.x) + " " + roundedLength(p.y); };
    for (const auto& element : path.elements()) {
        if (!d.empty()) d += ' ';
        if (auto* m = std::get_if<MoveTo>(&element)) {
            d += "M" + point(m->to);
            current = m->to;
        } else if (auto* l = std::get_if<LineTo>(&element)) {
            d += "L" + point(l->to);
            current = l->to;
        } else if (auto* q = std::get_if<QuadCurveTo>(&element)) {
            d += "Q" + point(q->control) + " " + point(q->to);
            current = q->to;
        } else if (auto* c = std::get_if<CubicCurveTo>(&element)) {
            d += "C" + point(c->control1) + " " + point(c->control2) + " " + point(c->to);
            current = c->to;
        } else if (auto* a = std::get_if<ArcTo>(&element)) {
            auto at = [&](double angle) {
                return Point{a->center.x + a->radius * std::cos(angle), a->center.y + a->radius * std::sin(angle)};
            };
            double sweep = a->endAngle - a->startAngle;
            if (a->clockwise && sweep < 0) sweep += 2 * std::numbers::pi * std::ceil(-sweep / (2 * std::numbers::pi));
            if (!a->clockwise && sweep > 0) sweep -= 2 * std::numbers::pi * std::ceil(sweep / (2 * std::numbers::pi));
            const Point start = at(a->startAngle);
            d += (d.empty() ? "M" : "L") + point(start);
            // SVG cannot draw a whole circle in one arc: it is drawn as two halves.
            const int pieces = std::abs(sweep) >= 2 * std::numbers::pi - 1e-9 ? 2 : 1;
            for (int i = 1; i <= pieces; ++i) {
                const double piece = sweep / pieces;
                const Point end = at(a->startAngle + piece * i);
                d += fmt::format(" A{} {} 0 {} {} {}", roundedLength(a->radius), roundedLength(a->radius),
                                 std::abs(piece) > std::numbers::pi ? 1 : 0, a->clockwise ? 1 : 0, point(end));
                current = end;
            }
        } else {
            d += "Z";
        }
    }
    (void)current;
    return d;
}

const char* justify(HorizontalAlignment a) {
    switch (a) {
    case HorizontalAlignment::leading: return "flex-start";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "flex-end";
    }
    return "center";
}

const char* justify(VerticalAlignment a) {
    switch (a) {
    case VerticalAlignment::top: return "flex-start";
    case VerticalAlignment::center: return "center";
    case VerticalAlignment::bottom: return "flex-end";
    case VerticalAlignment::firstTextBaseline: return "baseline";
    }
    return "center";
}

const char* gridPlace(HorizontalAlignment a) {
    switch (a) {
    case HorizontalAlignment::leading: return "start";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "end";
    }
    return "center";
}

const char* gridPlace(VerticalAlignment a) {
    switch (a) {
    case VerticalAlignment::top: return "start";
    case VerticalAlignment::center: return "center";
    case VerticalAlignment::bottom: return "end";
    case VerticalAlignment::firstTextBaseline: return "baseline";
    }
    return "center";
}

const char* textStyleName(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle: return "largeTitle";
    case TextStyle::title: return "title";
    case TextStyle::title2: return "title2";
    case TextStyle::title3: return "title3";
    case TextStyle::headline: return "headline";
    case TextStyle::subheadline: return "subheadline";
    case TextStyle::body: return "body";
    case TextStyle::callout: return "callout";
    case TextStyle::footnote: return "footnote";
    case TextStyle::caption: return "caption";
    case TextStyle::caption2: return "caption2";
    }
    return "body";
}

int weightValue(FontWeight weight) { return 100 * (static_cast<int>(weight) + 1); }

std::string fontStyle(const Font& font) {
    std::string s =
        "font-size:" + (font.size ? px(*font.size) : "var(--font-" + std::string(textStyleName(font.style)) + ")") +
        ";";
    if (font.weight) s += fmt::format("font-weight:{};", weightValue(*font.weight));
    else if (font.style == TextStyle::headline) s += "font-weight:600;";
    if (font.design == FontDesign::monospaced) s += "font-family:var(--font-mono);";
    if (font.design == FontDesign::serif) s += "font-family:var(--font-serif);";
    if (font.monospacedDigit) s += "font-variant-numeric:tabular-nums;";
    if (font.italic) s += "font-style:italic;";
    return s;
}

const char* buttonStyleName(ButtonStyle style) {
    switch (style) {
    case ButtonStyle::automatic: return "automatic";
    case ButtonStyle::plain: return "plain";
    case ButtonStyle::borderless: return "borderless";
    case ButtonStyle::bordered: return "bordered";
    case ButtonStyle::borderedProminent: return "borderedProminent";
    case ButtonStyle::link: return "link";
    case ButtonStyle::accessoryBar: return "accessoryBar";
    }
    return "automatic";
}

const char* presentationName(PresentationKind kind) {
    switch (kind) {
    case PresentationKind::sheet: return "sheet";
    case PresentationKind::alert: return "alert";
    case PresentationKind::popover: return "popover";
    case PresentationKind::confirmationDialog: return "confirmationDialog";
    }
    return "sheet";
}

bool safeUrl(std::string_view url) {
    return url.starts_with("https://") || url.starts_with("http://") || url.starts_with("mailto:");
}

// The plain text inside a node, for places that show text only (a menu picker's options).
void collectText(const Node& node, std::string& out) {
    if (auto* t = node.as<Text>()) out += t->string;
    else if (auto* l = node.as<Label>()) out += l->title;
    for (const auto& child : node.children) collectText(child, out);
}

// Attributes and styles of one element, written in the order they were added.
struct Element {
    std::string classes;
    std::string style;
    std::string attributes; // each with its leading space, values escaped

    void addClass(std::string_view name) {
        if (!classes.empty()) classes += ' ';
        classes += name;
    }
    void attribute(std::string_view name, std::string_view value) {
        attributes += ' ';
        attributes += name;
        attributes += "=\"";
        appendEscaped(attributes, value);
        attributes += '"';
    }
    void flag(std::string_view name) {
        attributes += ' ';
        attributes += name;
    }
    void open(std::string& out, std::string_view tag) const {
        out += '<';
        out += tag;
        if (!classes.empty()) {
            out += " class=\"";
            appendEscaped(out, classes);
            out += '"';
        }
        if (!style.empty()) {
            out += " style=\"";
            appendEscaped(out, style);
            out += '"';
        }
        out += attributes;
        out += '>';
    }
};

struct Context {
    bool disabled = false;
    std::optional<Axis> parentAxis; // the main axis of the stack the node sits in
    // The element around the node (a list's row, a picker's radio) already says what the node's accessibility
    // modifiers say.
    bool spokenByParent = false;
};

// The element a node's content is drawn as, for what assistive technology already knows of it: a generic box,
// or a control, picture or container that has a role of its own.
enum class Native {
    generic,
    button,
    link,
    switchControl,
    checkbox,
    radio,
    field,
    select,
    listbox,
    option,
    image,
    symbol,
    progress,
    disclosure,
    group
};

// A place packs the whole context, so that a part written alone is written as in the scene.
template <class C>
concept TakesAFourthField = requires {
    C{false, std::optional<Axis>(), false, {}};
};
static_assert(!TakesAFourthField<Context>, "a field added to Context is to be packed into SubtreePlace");
SubtreePlace placeOf(const Context& context) {
    return SubtreePlace{unsigned(context.disabled) | unsigned(context.spokenByParent) << 1 |
                        (context.parentAxis ? 4u + unsigned(*context.parentAxis) : 0u) << 2};
}
Context contextOf(SubtreePlace place) {
    Context context;
    context.disabled = place.bits & 1;
    context.spokenByParent = place.bits & 2;
    if (place.bits & 16) context.parentAxis = Axis((place.bits >> 2) & 3);
    return context;
}

class Writer {
public:
    Writer(std::string& out, const RenderInputs& inputs) : out_(out), inputs_(inputs) {}
    // Leaves a hole for each component but `part`, the one being written.
    Writer(std::string& out, const RenderInputs& inputs, std::vector<MarkupHole>& holes, const Node* part)
        : out_(out), inputs_(inputs), holes_(&holes), part_(part) {}

    void part(const Node& component, SubtreePlace place) { content(component, contextOf(place)); }

    void node(const Node& node, Context context) {
        const Modifiers& m = node.modifiers;
        if (node.as<Empty>() && !m.background && !m.overlay && !m.frame && !m.padding) return;
        const bool disabled = context.disabled || m.disabled;
        // A disabled button that says why stays reachable, so that its reason can be read from it; it says it is
        // disabled itself, and is dimmed once, when nothing around it is.
        const Node* explains =
            !context.disabled && m.disabled && !m.help.empty() && node.as<Button>() ? &node : nullptr;
        explaining_ = explains;

        // One element per step of the modifiers' order, from the outermost in; the first carries what belongs
        // to the node as a whole. Layers go first and last inside the step that draws them.
        std::vector<Element> wrappers(1);
        wrappers.reserve(6); // growing it moves every element made so far
        outerAttributes(node, wrappers.front(), disabled);
        if (questionTexts_.contains(node.identity)) wrappers.front().attribute("id", elementID("text", node.identity));
        // A node that is no control speaks through its outer element; one that stands for its content as a
        // single text says it from a hidden line, and its content is kept from assistive technology.
        std::optional<std::string> spoken;
        if (!context.spokenByParent && !speaksThroughItsContent(node))
            spoken = speak(wrappers.front(), node, Native::generic, m.tapGesture && !disabled);
        auto step = [&wrappers](std::string style) {
            Element e;
            e.addClass("box");
            e.style = std::move(style);
            wrappers.push_back(std::move(e));
        };
        if (m.opacity || m.offset || m.scale || m.rotation || m.drawingGroup) {
            std::string style;
            if (m.opacity) style += "opacity:" + roundedLength(*m.opacity) + ";";
            std::string transform;
            if (m.offset) transform += "translate(" + px(m.offset->x) + "," + px(m.offset->y) + ")";
            if (m.scale)
                transform += std::string(transform.empty() ? "" : " ") + "scale(" + roundedLength(*m.scale) + ")";
            if (m.rotation)
                transform +=
                    std::string(transform.empty() ? "" : " ") + "rotate(" + roundedLength(*m.rotation) + "rad)";
            if (!transform.empty()) style += "transform:" + transform + ";";
            if (m.drawingGroup) style += "isolation:isolate;";
            step(std::move(style));
        }
        if (m.shadow) {
            step(fmt::format("filter:drop-shadow({} {} {} {});", px(m.shadow->x), px(m.shadow->y), px(m.shadow->radius),
                             css(m.shadow->color)));
        }
        const Shape* maskShape = nullptr;
        if (!m.mask.empty()) {
            if (auto* s = m.mask.front().as<ShapeView>()) maskShape = &s->shape;
        }
        if (auto gradient = gradientMask(m)) step(std::move(*gradient));
        for (const Shape* clip : {m.clipShape ? &*m.clipShape : nullptr, maskShape}) {
            if (!clip) continue;
            std::string style = "overflow:hidden;";
            if (auto* p = std::get_if<Path>(clip)) style += "clip-path:path('" + pathData(*p) + "');";
            else if (auto r = radius(*clip); !r.empty()) style += "border-radius:" + r + ";";
            step(std::move(style));
        }
        std::optional<std::size_t> layered;
        if (m.background || m.overlay) {
            step({});
            layered = wrappers.size() - 1;
        }
        std::optional<std::size_t> framed;
        Growth fixed;
        if (m.frame || m.fixedSize) {
            Element e;
            e.addClass("frame");
            fixed = frameStyle(m, e);
            wrappers.push_back(std::move(e));
            framed = wrappers.size() - 1;
        }
        if (m.padding) {
            step(fmt::format("padding:{} {} {} {};", px(m.padding->top), px(m.padding->trailing), px(m.padding->bottom),
                             px(m.padding->leading)));
        }
        if (spoken && wrappers.size() == 1) step({});
        if (spoken) wrappers[1].attribute("aria-hidden", "true");
        const Grows grows = growsOf(node);
        const Growth whole = grows.node;
        Growth inside = framed ? grows.content : whole;
        // A switch asks for no more width than it needs, but its label takes all the width a frame gives it.
        if (framed && node.as<Toggle>() && m.toggleStyle == ToggleStyle::switchStyle) inside.horizontal = true;
        // A frame lays its content out along a row; content that grows gets a column box to fill, so that it
        // fills the frame whatever the frame's alignment and is laid out as in any other step.
        if (framed && *framed + 1 == wrappers.size() && (inside.horizontal || inside.vertical)) step({});
        // Each step fills the one around it along the axes the node grows on: up to the frame as the whole node
        // does, inside the frame as its content does.
        for (std::size_t i = 1; i < wrappers.size(); ++i) {
            const bool inFrame = framed && i > *framed;
            wrappers[i].style += fill(inFrame ? inside : whole, framed == i - 1 ? Axis::horizontal : Axis::vertical);
        }
        // A shape with nothing around it fills what it is offered through its own class.
        const bool bareShape = node.as<ShapeView>() && wrappers.size() == 1 && wrappers.front().style.empty() &&
                               wrappers.front().attributes.empty() && wrappers.front().classes.empty();
        // A stack must not squeeze a side that is set exactly along its own axis; across it nothing is squeezed.
        const bool unsqueezable = context.parentAxis
                                      ? (*context.parentAxis == Axis::horizontal ? fixed.horizontal : fixed.vertical)
                                      : fixed.horizontal || fixed.vertical;
        if ((whole.horizontal || whole.vertical || unsqueezable) && !bareShape) {
            // Growth on the outermost step reaches the parent.
            auto& outer = wrappers.front().style;
            if (context.parentAxis) {
                outer += fill(whole, *context.parentAxis);
            } else {
                if (whole.horizontal || whole.vertical) outer += "align-self:stretch;";
                if (whole.horizontal) outer += "width:100%;";
                if (whole.vertical) outer += "flex-grow:1;";
            }
            if (unsqueezable) outer += "flex-shrink:0;";
        }
        // A node with nothing to wrap is its content alone.
        const bool bare = wrappers.size() == 1 && wrappers.front().style.empty() &&
                          wrappers.front().attributes.empty() && wrappers.front().classes.empty();
        if (!bare) wrappers.front().addClass("node");

        for (std::size_t i = bare ? 1 : 0; i < wrappers.size(); ++i) {
            wrappers[i].open(out_, "div");
            if (i == 0 && spoken) spokenLine(*spoken);
            if (layered == i && m.background) layer(*m.background);
        }
        const bool inRow = framed && *framed + 1 == wrappers.size();
        explaining_ = explains; // the layers written above are nodes of their own
        content(node, Context{disabled, bare ? context.parentAxis
                                             : std::optional<Axis>(inRow ? Axis::horizontal : Axis::vertical)});
        for (std::size_t i = wrappers.size(); i-- > (bare ? 1u : 0u);) {
            if (layered == i && m.overlay) layer(*m.overlay);
            out_ += "</div>";
        }
    }

    void presentation(const ShownPresentation& shown) {
        const auto* p = shown.node.as<PresentedView>();
        const PresentationKind kind = p ? p->kind : shown.kind;
        Element e;
        e.addClass("presentation");
        e.addClass(presentationName(kind));
        e.attribute("data-layer", shown.identity);
        // Alerts and confirmation dialogs ask before something that cannot be taken back: a screen reader says
        // their title and sentence as they open.
        const bool asks = p && (kind == PresentationKind::alert || kind == PresentationKind::confirmationDialog);
        e.attribute("role", asks ? "alertdialog" : "dialog");
        if (kind != PresentationKind::popover) e.attribute("aria-modal", "true");
        // A sheet or popover has no title of its own: the first text it shows heads it.
        const std::string title = p && !p->title.empty() ? p->title : firstText(shown.node);
        if (asks) {
            e.attribute("aria-labelledby", elementID("title", shown.identity));
            if (!p->message.empty()) e.attribute("aria-describedby", elementID("message", shown.identity));
        } else if (!title.empty()) {
            e.attribute("aria-label", worded(title));
        }
        e.open(out_, "div");
        out_ += "<div class=\"surface\">";
        if (asks) {
            out_ += "<div class=\"title\" id=\"";
            appendEscaped(out_, elementID("title", shown.identity));
            out_ += "\">";
            appendEscaped(out_, worded(p->title));
            out_ += "</div>";
            if (!p->message.empty()) {
                out_ += "<div class=\"message\" id=\"";
                appendEscaped(out_, elementID("message", shown.identity));
                out_ += "\">";
                appendEscaped(out_, worded(p->message));
                out_ += "</div>";
            }
            out_ += "<div class=\"actions\">";
            children(shown.node, {});
            out_ += "</div>";
        } else {
            children(shown.node, {});
        }
        out_ += "</div></div>";
    }

private:
    void outerAttributes(const Node& node, Element& e, bool disabled) {
        const Modifiers& m = node.modifiers;
        if (m.font) e.style += fontStyle(*m.font);
        if (m.foregroundStyle) e.style += "color:" + cssTextColor(*m.foregroundStyle) + ";";
        if (m.tint)
            e.style += "--tint:" + css(*m.tint) + ";--tint-text:" + css(*m.tint, "text") +
                       ";--tint-strong:" + css(*m.tint, "strong") + ";";
        if (m.multilineTextAlignment) {
            static constexpr const char* kAlign[] = {"start", "center", "end"};
            e.style += fmt::format("text-align:{};", kAlign[static_cast<int>(*m.multilineTextAlignment)]);
        }
        if (m.lineLimit) {
            if (*m.lineLimit == 1) e.style += "white-space:nowrap;overflow:hidden;text-overflow:ellipsis;";
            else {
                e.addClass("clamp");
                e.style += fmt::format("-webkit-line-clamp:{};", *m.lineLimit);
            }
            if (m.lineLimitReservesSpace) e.style += fmt::format("min-height:{}em;", roundedLength(1.3 * *m.lineLimit));
        }
        // A view of higher priority gives up room only once the others have none left to give; a row too narrow
        // for it still squeezes it rather than run out of the window.
        if (m.layoutPriority) e.style += fmt::format("flex-shrink:{};", *m.layoutPriority > 0 ? "0.001" : "1");
        if (!m.allowsHitTesting) e.style += "pointer-events:none;";
        if (m.pointerStyle) {
            static constexpr const char* kCursor[] = {"auto", "pointer", "col-resize", "row-resize"};
            e.style += fmt::format("cursor:{};", kCursor[static_cast<int>(*m.pointerStyle)]);
        }
        if (!m.environment.empty()) {
            // A control size set here applies below: the environment's changes are replayed on a blank set.
            EnvironmentValues changed;
            for (const auto& change : m.environment) change(changed);
            if (changed.controlSize != ControlSize::regular) {
                static constexpr const char* kSize[] = {"size-mini", "size-small", "size-regular", "size-large",
                                                        "size-extraLarge"};
                e.addClass(kSize[static_cast<int>(changed.controlSize)]);
            }
        }
        if (m.disabled && explaining_ != &node) e.attribute("aria-disabled", "true");
        if (m.keyboardShortcut) e.attribute("data-shortcut", shortcut(*m.keyboardShortcut));
        const bool gesture = m.tapGesture || m.dragGesture;
        if (gesture && !disabled) {
            e.attribute("data-id", node.identity);
            if (m.tapGesture) {
                e.attribute("data-tap", std::to_string(m.tapGesture->count));
                e.addClass("tappable");
            }
            if (m.dragGesture) e.attribute("data-drag", roundedLength(m.dragGesture->minimumDistance));
        } else if (m.keyboardShortcut && !isControl(node)) {
            e.attribute("data-id", node.identity);
        }
    }

    // Whether the node's content is drawn as an element with a role of its own, which then carries the node's
    // accessibility modifiers.
    static bool speaksThroughItsContent(const Node& node) {
        return isControl(node) || node.as<Menu>() || node.as<Image>() || node.as<ProgressView>();
    }

    static bool containsControl(const Node& node) {
        if (isControl(node) || node.as<Menu>() || node.modifiers.tapGesture) return true;
        return std::ranges::any_of(node.children, [](const Node& child) { return containsControl(child); });
    }

    // What a person reads in a node, as one line: each text once, its own label in place of what it labels,
    // nothing hidden from assistive technology, the parts joined as a screen reader pauses between them.
    void spokenText(const Node& node, std::string& out) const {
        const Accessibility& a = node.modifiers.accessibility;
        if (a.hidden) return;
        auto add = [&](std::string_view part) {
            if (part.empty()) return;
            if (!out.empty()) out += ", ";
            out += worded(part);
        };
        if (!a.label.empty()) {
            add(a.label);
            return;
        }
        if (auto* t = node.as<Text>()) add(t->string);
        else if (auto* l = node.as<Label>()) add(l->title);
        else if (auto* f = node.as<TextField>()) add(f->placeholder);
        for (const auto& child : node.children) spokenText(child, out);
        add(a.value);
    }

    // The first text a person reads in a node, for a sheet's name.
    static std::string firstText(const Node& node) {
        if (node.modifiers.accessibility.hidden) return {};
        if (!node.modifiers.accessibility.label.empty()) return node.modifiers.accessibility.label;
        if (auto* t = node.as<Text>(); t && !t->string.empty()) return t->string;
        if (auto* l = node.as<Label>(); l && !l->title.empty()) return l->title;
        for (const auto& child : node.children)
            if (auto found = firstText(child); !found.empty()) return found;
        return {};
    }

    // Writes what a node's accessibility modifiers and help say onto `e`, the element that has the node's role
    // (`native`, or one its traits give a generic box). Gives the text that a generic node stands for when no
    // role can carry its name: the caller says it from a hidden line and hides the content.
    std::optional<std::string> speak(Element& e, const Node& node, Native native, bool tappable = false) {
        const Accessibility& a = node.modifiers.accessibility;
        if (!node.modifiers.help.empty()) e.attribute("title", worded(node.modifiers.help));
        if (!a.identifier.empty()) e.attribute("data-testid", a.identifier);
        if (a.hidden) {
            e.attribute("aria-hidden", "true");
            // Hidden from a screen reader, it must not take the keyboard's focus either; its shortcut still works.
            if (native != Native::generic && native != Native::image && native != Native::symbol &&
                native != Native::progress && native != Native::group)
                e.attribute("tabindex", "-1");
            return std::nullopt;
        }
        auto has = [&a](AccessibilityTrait trait) {
            return std::ranges::find(a.addedTraits, trait) != a.addedTraits.end() &&
                   std::ranges::find(a.removedTraits, trait) == a.removedTraits.end();
        };
        // The name: the label, else (for one element made of its children, or one that states a value) what the
        // node shows; a value follows the name, as a screen reader reads it, where the role has no value of its own.
        std::string name = worded(a.label);
        // A field is named by its title, which it shows as its placeholder; a stepper or picker by its title; a
        // progress bar by the label above it.
        if (auto* f = node.as<TextField>(); f && name.empty()) name = worded(f->placeholder);
        if (auto* st = node.as<Stepper>(); st && name.empty()) name = worded(st->title);
        if (auto* p = node.as<Picker>(); p && name.empty()) name = worded(p->title);
        if (node.as<ProgressView>() && name.empty())
            for (const auto& child : node.children) spokenText(child, name);
        const bool statesValue = !a.value.empty() && native != Native::progress;
        if (name.empty() && (statesValue || (a.element && native == Native::generic))) {
            std::string shown;
            for (const auto& child : node.children) spokenText(child, shown);
            if (auto* t = node.as<Text>()) shown = worded(t->string);
            name = std::move(shown);
        }
        if (statesValue) name += (name.empty() ? "" : ", ") + worded(a.value);

        std::string role;
        if (native == Native::generic || native == Native::symbol) {
            if (has(AccessibilityTrait::header)) role = "heading";
            else if (has(AccessibilityTrait::toggle)) role = "switch";
            else if (has(AccessibilityTrait::button)) role = "button";
            else if (has(AccessibilityTrait::link)) role = "link";
            else if ((has(AccessibilityTrait::image) || native == Native::symbol) && !name.empty()) role = "img";
            // A value that changes by itself (a countdown) is read when the person reaches it, never announced at
            // each change: a timer is a live region that stays silent.
            else if (has(AccessibilityTrait::updatesFrequently) && !name.empty()) role = "timer";
            else if (a.question) role = "alertdialog";
        } else if (has(AccessibilityTrait::toggle) && native == Native::button) {
            role = "switch";
        }
        std::optional<std::string> standsFor;
        if (native == Native::generic && role.empty() && !name.empty()) {
            // Around controls the name heads a group; without any it stands for the content.
            if (containsControl(node)) role = "group";
            else standsFor = name;
        }
        if (!role.empty()) e.attribute("role", role);
        if (role == "heading")
            e.attribute("aria-level", "2"); // a section's header; the window's title is the first level
        if (native == Native::image) e.attribute("alt", name);
        else if (!name.empty() && !standsFor) e.attribute("aria-label", name);
        if (!a.hint.empty()) e.attribute("aria-description", worded(a.hint));
        if (native == Native::progress && !a.value.empty()) e.attribute("aria-valuetext", worded(a.value));
        const bool selected = has(AccessibilityTrait::selected);
        if (a.pressed && native == Native::button) e.attribute("aria-pressed", *a.pressed ? "true" : "false");
        else if (role == "switch") e.attribute("aria-checked", selected ? "true" : "false");
        else if (selected && native != Native::option && native != Native::radio && native != Native::switchControl &&
                 native != Native::checkbox) {
            e.attribute("aria-current", "true");
        }
        // A view that is pressed like a button is reached with the keyboard like one, and a timer so that the
        // person can hear it when they ask.
        if ((tappable && (role == "button" || role == "link" || role == "switch")) || role == "timer")
            e.attribute("tabindex", "0");
        if (role == "alertdialog") question(e, node);
        if (!a.announcement.empty()) e.attribute("data-announce", worded(a.announcement));
        return standsFor;
    }

    // A question in place is a layer of its own for the page's focus (it takes focus while it stands and gives
    // it back), named by its first text and described by the others; the texts inside its controls are theirs.
    void question(Element& e, const Node& node) {
        e.attribute("data-layer", node.identity);
        e.attribute("tabindex", "-1");
        std::vector<std::string> texts;
        questionTextsIn(node, texts);
        if (texts.empty()) return;
        e.attribute("aria-labelledby", elementID("text", texts.front()));
        std::string described;
        for (std::size_t i = 1; i < texts.size(); ++i) {
            if (!described.empty()) described += ' ';
            described += elementID("text", texts[i]);
        }
        if (!described.empty()) e.attribute("aria-describedby", described);
        for (auto& identity : texts) questionTexts_.insert(std::move(identity));
    }
    // The question's own texts, in reading order, within its part of the page.
    static void questionTextsIn(const Node& node, std::vector<std::string>& texts) {
        for (const auto& child : node.children) {
            if (child.modifiers.accessibility.hidden || child.as<Component>() || isControl(child)) continue;
            if (auto* t = child.as<Text>(); t && !t->string.empty()) texts.push_back(child.identity);
            else questionTextsIn(child, texts);
        }
    }
    // An element's id made from a node's identity; ids are listed apart by spaces, so an identity keeps none.
    static std::string elementID(std::string_view kind, std::string_view identity) {
        std::string id(kind);
        id += '-';
        for (char c : identity) id += c == ' ' ? '_' : c;
        return id;
    }

    void spokenLine(std::string_view line) {
        out_ += "<span class=\"spoken\">";
        appendEscaped(out_, line);
        out_ += "</span>";
    }

    static bool isControl(const Node& node) {
        return node.as<Button>() || node.as<Toggle>() || node.as<Picker>() || node.as<TextField>() ||
               node.as<Stepper>() || node.as<TimePicker>() || node.as<List>() || node.as<Link>();
    }

    static std::string shortcut(const KeyboardShortcut& s) {
        std::string out;
        if (s.modifiers & static_cast<unsigned>(KeyModifier::command)) out += "ctrl+";
        if (s.modifiers & static_cast<unsigned>(KeyModifier::control)) out += "ctrl+";
        if (s.modifiers & static_cast<unsigned>(KeyModifier::option)) out += "alt+";
        if (s.modifiers & static_cast<unsigned>(KeyModifier::shift)) out += "shift+";
        switch (s.key) {
        case KeyboardShortcut::Key::returnKey: return out + "enter";
        case KeyboardShortcut::Key::escape: return out + "escape";
        case KeyboardShortcut::Key::character: return out + s.character;
        }
        return out;
    }

    // The axes along which a view takes all the room it is offered, as the view layer lays it out.
    struct Growth {
        bool horizontal = false;
        bool vertical = false;
    };

    // How an element that grows fills a flex box laid out along `axis`.
    static std::string fill(Growth growth, Axis axis) {
        const bool along = axis == Axis::horizontal ? growth.horizontal : growth.vertical;
        const bool across = axis == Axis::horizontal ? growth.vertical : growth.horizontal;
        return std::string(along ? "flex-grow:1;" : "") + (across ? "align-self:stretch;" : "");
    }

    // A node's growth as its parent sees it (its content's, bounded or widened by its frame and fixed size), and
    // its content's alone. Nodes with children are remembered, so a tree is walked once however deep it is.
    struct Grows {
        Growth node;
        Growth content;
    };

    Grows growsOf(const Node& node) {
        if (node.children.empty()) return bounded(node, leafGrowth(node));
        if (auto known = growth_.find(&node); known != growth_.end()) return known->second;
        // Stacks grow along an axis when a child does, or along their own with a spacer; groups and buttons as
        // their children (a label that fills its row makes the button fill it).
        Growth content;
        const auto* stack = node.as<Stack>();
        if (stack || node.as<Group>() || node.as<Component>() || node.as<Keyframes>() || node.as<AnimationTimeline>() ||
            node.as<PresentedView>() || node.as<Button>()) {
            for (const auto& child : node.children) {
                const Growth c = growsOf(child).node;
                content.horizontal = content.horizontal || c.horizontal;
                content.vertical = content.vertical || c.vertical;
                if (stack && stack->kind != Stack::Kind::depth && child.as<Spacer>()) {
                    (stack->kind == Stack::Kind::horizontal ? content.horizontal : content.vertical) = true;
                }
            }
        } else {
            content = leafGrowth(node);
        }
        return growth_.emplace(&node, bounded(node, content)).first->second;
    }

    // Shapes, scroll views, lists and geometry readers take all the room offered.
    static Growth leafGrowth(const Node& node) {
        if (node.as<ShapeView>() || node.as<ScrollView>() || node.as<List>() || node.as<GeometryReader>())
            return {true, true};
        return {};
    }

    static Grows bounded(const Node& node, Growth content) {
        Growth growth = content;
        const Modifiers& m = node.modifiers;
        if (m.frame) {
            auto side = [](const std::optional<double>& exact, const std::optional<double>& maximum, bool& grows) {
                if (exact) grows = false;
                else if (maximum && std::isinf(*maximum)) grows = true;
            };
            side(m.frame->width, m.frame->maxWidth, growth.horizontal);
            side(m.frame->height, m.frame->maxHeight, growth.vertical);
        }
        if (m.fixedSize) {
            if (m.fixedSize->horizontal) growth.horizontal = false;
            if (m.fixedSize->vertical) growth.vertical = false;
        }
        return {growth, content};
    }

    // The frame's own box; gives the sides it sets exactly.
    static Growth frameStyle(const Modifiers& m, Element& e) {
        Growth fixed;
        if (m.fixedSize) {
            if (m.fixedSize->horizontal) e.style += "width:max-content;";
            if (m.fixedSize->vertical) e.style += "height:max-content;";
            fixed = {m.fixedSize->horizontal, m.fixedSize->vertical};
        }
        if (!m.frame) return fixed;
        const Frame& f = *m.frame;
        e.style += fmt::format("justify-content:{};align-items:{};", justify(f.alignment.horizontal),
                               justify(f.alignment.vertical));
        auto side = [&](const char* name, const std::optional<double>& exact, const std::optional<double>& minimum,
                        const std::optional<double>& maximum, bool& isFixed) {
            if (exact) {
                e.style += fmt::format("{}:{};", name, px(*exact));
                isFixed = true;
            }
            // A minimum gives way to a smaller viewport, so a zoomed page reflows instead of scrolling sideways.
            if (minimum)
                e.style += fmt::format("min-{0}:min({1},100{2});", name, px(*minimum), name[0] == 'w' ? "vw" : "vh");
            if (maximum && !std::isinf(*maximum)) e.style += fmt::format("max-{}:{};", name, px(*maximum));
        };
        side("width", f.width, f.minWidth, f.maxWidth, fixed.horizontal);
        side("height", f.height, f.minHeight, f.maxHeight, fixed.vertical);
        if (f.idealWidth && !f.width) e.style += fmt::format("flex-basis:{};", px(*f.idealWidth));
        return fixed;
    }

    void layer(const Layer& layer) {
        Element e;
        e.addClass("layer");
        if (!layer.content.empty()) {
            e.style += fmt::format("justify-content:{};align-items:{};", justify(layer.alignment.horizontal),
                                   justify(layer.alignment.vertical));
            e.open(out_, "div");
            // The layer is a row as large as the node: a view in it is offered all of it.
            node(layer.content.front(), Context{false, Axis::horizontal});
            out_ += "</div>";
            return;
        }
        if (layer.style) e.style += "background:" + cssPaint(*layer.style) + ";";
        if (layer.shape) {
            if (auto r = radius(*layer.shape); !r.empty()) e.style += "border-radius:" + r + ";";
            if (auto* p = std::get_if<Path>(&*layer.shape)) e.style += "clip-path:path('" + pathData(*p) + "');";
        }
        e.open(out_, "div");
        out_ += "</div>";
    }

    void children(const Node& node, Context context) {
        for (const auto& child : node.children) this->node(child, context);
    }

    [[nodiscard]] std::string worded(std::string_view text) const {
        return inputs_.wording && !text.empty() ? inputs_.wording(text) : std::string(text);
    }

    void text(std::string_view string) {
        out_ += "<span class=\"text\">";
        appendEscaped(out_, worded(string));
        out_ += "</span>";
    }

    // A mask that is a gradient filling the node's bounds becomes the element's CSS mask, by the stops' opacity.
    static std::optional<std::string> gradientMask(const Modifiers& m) {
        if (m.mask.empty()) return std::nullopt;
        const auto* s = m.mask.front().as<ShapeView>();
        if (!s || !s->fill || !std::holds_alternative<LinearGradient>(*s->fill)) return std::nullopt;
        return opacityMask(std::get<LinearGradient>(*s->fill));
    }

    // A symbol effect while it plays; the name alternates with each play so that the page starts it afresh.
    static std::string symbolAnimation(const Modifiers& m) {
        if (!m.symbolEffect || !m.symbolEffect->playing) return {};
        return fmt::format("animation:symbol-bounce-{} {}s;", m.symbolEffect->plays % 2,
                           roundedLength(duration(m.symbolEffect->effect)));
    }

    // A symbol is a picture only when its node names it; otherwise it decorates the text beside it.
    void symbol(std::string_view systemName, std::string animation = {}, const Node* speaking = nullptr) {
        Element e;
        e.addClass("symbol");
        if (auto file = symbolIconFile(systemName)) e.style = "--icon:url(icons/" + std::string(*file) + ")";
        if (!animation.empty()) e.style += (e.style.empty() ? "" : ";") + animation;
        if (speaking) speak(e, *speaking, Native::symbol);
        if (e.attributes.find(" role=") == std::string::npos && e.attributes.find(" aria-hidden=") == std::string::npos)
            e.attribute("aria-hidden", "true");
        e.open(out_, "span");
        out_ += "</span>";
    }

    // The first child is a control's label; without one, its title.
    void labelOf(const Node& node, std::string_view title) {
        if (!node.children.empty()) this->node(node.children.front(), {});
        else if (!title.empty()) text(title);
    }

    void control(Element& e, const Node& node, bool disabled) {
        e.attribute("data-id", node.identity);
        if (disabled) e.flag("disabled");
    }

    void content(const Node& node, Context context) {
        const Modifiers& m = node.modifiers;
        const bool disabled = context.disabled;
        Context inner{disabled, std::nullopt};
        if (node.as<Empty>()) return;
        if (node.as<Group>() || node.as<Component>() || node.as<Keyframes>() || node.as<AnimationTimeline>()) {
            if (holes_ && node.as<Component>() && &node != part_) {
                holes_->push_back({&node, placeOf(context), out_.size()});
                return;
            }
            out_ += "<div class=\"group\"";
            // A component's part is sent alone by its identity when only it changed.
            if (node.as<Component>()) {
                out_ += " data-node=\"";
                appendEscaped(out_, node.identity);
                out_ += '"';
            }
            out_ += '>';
            children(node, Context{disabled, context.parentAxis});
            out_ += "</div>";
        } else if (auto* s = node.as<Stack>()) {
            Element e;
            const double spacing = s->spacing.value_or(8);
            if (s->kind == Stack::Kind::depth) {
                e.addClass("zstack");
                e.style = fmt::format("place-items:{} {};", gridPlace(s->alignment.vertical),
                                      gridPlace(s->alignment.horizontal));
            } else if (s->kind == Stack::Kind::vertical) {
                e.addClass("vstack");
                e.style = fmt::format("gap:{};align-items:{};", px(spacing), justify(s->alignment.horizontal));
                inner.parentAxis = Axis::vertical;
            } else {
                e.addClass("hstack");
                e.style = fmt::format("gap:{};align-items:{};", px(spacing), justify(s->alignment.vertical));
                inner.parentAxis = Axis::horizontal;
            }
            // A stack that grows fills the box it sits in.
            if (context.parentAxis) e.style += fill(growsOf(node).content, *context.parentAxis);
            e.open(out_, "div");
            children(node, inner);
            out_ += "</div>";
        } else if (auto* t = node.as<Text>()) {
            text(t->string);
        } else if (auto* i = node.as<Image>()) {
            if (!i->systemName.empty()) {
                symbol(i->systemName, symbolAnimation(m), &node);
            } else if (i->data.bytes) {
                // Stretched over its frame; the browser's own resampling of an image is already its smooth one,
                // so a high-quality interpolation needs nothing more.
                auto uri = imageDataUri(i->data);
                Element e;
                e.addClass("image");
                e.addClass("resized");
                if (uri) {
                    e.attribute("src", *uri);
                    speak(e, node, Native::image);
                    e.open(out_, "img");
                } else {
                    e.open(out_, "span");
                    out_ += "</span>";
                }
            } else {
                Element e;
                e.addClass("image");
                if (i->resizable) e.addClass("resized");
                e.attribute("src", "resources/" + i->resource);
                speak(e, node, Native::image);
                e.open(out_, "img");
            }
        } else if (auto* l = node.as<Label>()) {
            const auto style = m.labelStyle.value_or(LabelStyle::automatic);
            out_ += "<span class=\"label\">";
            if (style != LabelStyle::titleOnly && !l->systemImage.empty()) symbol(l->systemImage);
            // An icon alone still says its title.
            if (style != LabelStyle::iconOnly) text(l->title);
            else if (!l->title.empty()) spokenLine(worded(l->title));
            out_ += "</span>";
        } else if (auto* shape = node.as<ShapeView>()) {
            shapeView(*shape, m);
        } else if (auto* b = node.as<Button>()) {
            Element e;
            e.addClass("button");
            e.addClass(buttonStyleName(m.buttonStyle.value_or(ButtonStyle::automatic)));
            if (b->role == ButtonRole::destructive) e.addClass("destructive");
            if (b->role == ButtonRole::cancel) e.attribute("data-role", "cancel");
            e.attribute("type", "button");
            const bool explains = explaining_ == &node;
            control(e, node, disabled && !explains);
            if (explains) {
                e.attribute("aria-disabled", "true");
                e.attribute("aria-describedby", elementID("reason", node.identity));
            }
            speak(e, node, Native::button);
            e.open(out_, "button");
            labelOf(node, {});
            // Hidden, it takes no room and no part in the button's name; a description reads it all the same.
            if (explains) {
                out_ += "<span hidden id=\"";
                appendEscaped(out_, elementID("reason", node.identity));
                out_ += "\">";
                appendEscaped(out_, worded(m.help));
                out_ += "</span>";
            }
            out_ += "</button>";
        } else if (auto* toggle = node.as<Toggle>()) {
            toggleView(node, *toggle, disabled);
        } else if (auto* p = node.as<Picker>()) {
            pickerView(node, *p, disabled);
        } else if (auto* f = node.as<TextField>()) {
            Element e;
            e.addClass("field");
            if (m.textFieldStyle == TextFieldStyle::plain) e.addClass("plain");
            e.attribute("type", f->secure ? "password" : "text");
            e.attribute("value", f->shown);
            e.attribute("placeholder", worded(f->placeholder));
            e.attribute("autocomplete", "off");
            e.attribute("maxlength", std::to_string(kMaxFieldLength));
            control(e, node, disabled);
            speak(e, node, Native::field);
            e.open(out_, "input");
        } else if (auto* st = node.as<Stepper>()) {
            Element e;
            e.addClass("stepper");
            e.attribute("data-id", node.identity);
            e.attribute("role", "group");
            speak(e, node, Native::group);
            e.open(out_, "div");
            labelOf(node, st->title);
            stepButton("-1", "\u2212", disabled || st->shown - st->step < st->minimum);
            out_ += "<span class=\"value\">" + roundedLength(st->shown) + "</span>";
            stepButton("1", "+", disabled || st->shown + st->step > st->maximum);
            out_ += "</div>";
        } else if (auto* tp = node.as<TimePicker>()) {
            out_ += "<label class=\"picker\">";
            if (!tp->title.empty()) text(tp->title);
            Element e;
            e.addClass("field");
            e.attribute("type", "time");
            e.attribute("value", fmt::format("{:02}:{:02}", tp->shown / 60 % 24, tp->shown % 60));
            e.attribute("step", std::to_string(60 * std::max(1, tp->minuteInterval)));
            control(e, node, disabled);
            speak(e, node, Native::field);
            e.open(out_, "input");
            out_ += "</label>";
        } else if (auto* sv = node.as<ScrollView>()) {
            Element e;
            e.addClass("scroll");
            if (!sv->showsIndicators) e.addClass("hidden-indicators");
            e.style = sv->axis == Axis::vertical ? "overflow-x:hidden;overflow-y:auto;"
                                                 : "overflow-x:auto;overflow-y:hidden;";
            e.open(out_, "div");
            children(node, inner);
            out_ += "</div>";
        } else if (auto* list = node.as<List>()) {
            Element e;
            e.addClass("list");
            e.attribute("role", "listbox");
            e.attribute("data-id", node.identity);
            if (disabled) e.attribute("aria-disabled", "true");
            speak(e, node, Native::listbox);
            e.open(out_, "div");
            // The chosen row, else the first, is the one Tab reaches; the arrows move between rows from there.
            const bool anyChosen =
                std::ranges::any_of(node.children, [&](const Node& row) { return list->shown == row.modifiers.tag; });
            for (std::size_t index = 0; index < node.children.size(); ++index) {
                const Node& row = node.children[index];
                const bool chosen = list->shown == row.modifiers.tag;
                Element r;
                r.addClass("row");
                r.attribute("role", "option");
                r.attribute("data-tag", row.modifiers.tag);
                r.attribute("aria-selected", chosen ? "true" : "false");
                if (!disabled) r.attribute("tabindex", chosen || (!anyChosen && index == 0) ? "0" : "-1");
                speak(r, row, Native::option);
                r.open(out_, "div");
                this->node(row, Context{disabled, std::nullopt, true});
                out_ += "</div>";
            }
            out_ += "</div>";
        } else if (auto* g = node.as<Grid>()) {
            Element e;
            e.addClass("grid");
            std::string columns;
            for (const auto& item : g->columns) {
                if (!columns.empty()) columns += ' ';
                const std::string maximum = std::isinf(item.maximum) ? "1fr" : px(item.maximum);
                switch (item.size) {
                case GridItem::Size::fixed: columns += px(item.length); break;
                case GridItem::Size::flexible: columns += "minmax(" + px(item.length) + "," + maximum + ")"; break;
                case GridItem::Size::adaptive:
                    columns += "repeat(auto-fill,minmax(" + px(item.length) + "," + maximum + "))";
                    break;
                }
            }
            const double columnGap = g->columns.empty() ? 8 : g->columns.front().spacing.value_or(8);
            e.style = fmt::format("grid-template-columns:{};row-gap:{};column-gap:{};justify-items:{};align-items:{};",
                                  columns.empty() ? "1fr" : columns, px(g->spacing.value_or(8)), px(columnGap),
                                  gridPlace(g->alignment.horizontal), gridPlace(g->alignment.vertical));
            e.open(out_, "div");
            children(node, inner);
            out_ += "</div>";
        } else if (auto* sp = node.as<Spacer>()) {
            Element e;
            e.addClass("spacer");
            if (sp->minLength) {
                const char* side = context.parentAxis == Axis::vertical ? "min-height" : "min-width";
                e.style = fmt::format("{}:{};", side, px(*sp->minLength));
            }
            e.open(out_, "div");
            out_ += "</div>";
        } else if (node.as<Divider>()) {
            out_ += "<hr class=\"divider\">";
        } else if (auto* pv = node.as<ProgressView>()) {
            out_ += "<div class=\"vstack\" style=\"gap:4px\">";
            children(node, inner);
            Element e;
            e.addClass("progress");
            if (pv->value) {
                e.attribute("value", roundedLength(*pv->value));
                e.attribute("max", roundedLength(pv->total));
            }
            speak(e, node, Native::progress);
            e.open(out_, "progress");
            out_ += "</progress></div>";
        } else if (auto* link = node.as<Link>()) {
            Element e;
            e.addClass("button");
            e.addClass("link");
            e.attribute("href", safeUrl(link->url) ? link->url : "#");
            e.attribute("data-id", node.identity);
            if (disabled) e.attribute("aria-disabled", "true");
            speak(e, node, Native::link);
            e.open(out_, "a");
            labelOf(node, {});
            out_ += "</a>";
        } else if (auto* menu = node.as<Menu>()) {
            out_ += "<details class=\"menu\">";
            Element e;
            e.addClass("button");
            speak(e, node, Native::disclosure);
            e.open(out_, "summary");
            appendEscaped(out_, worded(menu->title));
            out_ += "</summary><div class=\"vstack\" style=\"gap:2px\">";
            children(node, Context{disabled, Axis::vertical});
            out_ += "</div></details>";
        } else if (auto* box = node.as<GroupBox>()) {
            out_ += "<fieldset class=\"groupbox vstack\" style=\"gap:8px\">";
            if (!box->title.empty()) {
                out_ += "<legend>";
                appendEscaped(out_, worded(box->title));
                out_ += "</legend>";
            }
            children(node, Context{disabled, Axis::vertical});
            out_ += "</fieldset>";
        } else if (auto* c = node.as<Canvas>()) {
            canvasView(node, *c);
        } else if (node.as<GeometryReader>()) {
            Element e;
            e.addClass("geometry");
            e.attribute("data-id", node.identity);
            e.flag("data-measure");
            e.open(out_, "div");
            children(node, inner);
            out_ += "</div>";
        } else if (auto* layout = node.as<CustomLayoutView>()) {
            customLayout(node, *layout, inner);
        } else if (auto* presented = node.as<PresentedView>()) {
            (void)presented;
            children(node, inner);
        }
    }

    void stepButton(const char* step, const char* glyph, bool disabled) {
        Element e;
        e.addClass("button");
        e.attribute("type", "button");
        e.attribute("data-step", step);
        if (disabled) e.flag("disabled");
        e.open(out_, "button");
        out_ += glyph;
        out_ += "</button>";
    }

    void toggleView(const Node& node, const Toggle& toggle, bool disabled) {
        const auto style = node.modifiers.toggleStyle.value_or(ToggleStyle::automatic);
        if (style == ToggleStyle::button) {
            // Drawn as a button, it is still a switch that is on or off.
            Element e;
            e.addClass("button");
            e.attribute("type", "button");
            e.attribute("role", "switch");
            e.attribute("aria-checked", toggle.shown ? "true" : "false");
            control(e, node, disabled);
            speak(e, node, Native::switchControl);
            e.open(out_, "button");
            labelOf(node, {});
            out_ += "</button>";
            return;
        }
        // A switch follows its label, which takes the width it is given, so the switch sits at the trailing edge.
        const bool isSwitch = style == ToggleStyle::switchStyle;
        out_ += isSwitch ? "<label class=\"toggle switch\">" : "<label class=\"toggle\">";
        if (isSwitch) labelOf(node, {});
        Element e;
        e.addClass("control");
        e.attribute("type", "checkbox");
        if (style != ToggleStyle::checkbox) e.attribute("role", "switch");
        if (toggle.shown) e.flag("checked");
        control(e, node, disabled);
        speak(e, node, style == ToggleStyle::checkbox ? Native::checkbox : Native::switchControl);
        e.open(out_, "input");
        if (!isSwitch) labelOf(node, {});
        out_ += "</label>";
    }

    void pickerView(const Node& node, const Picker& picker, bool disabled) {
        const auto style = node.modifiers.pickerStyle.value_or(PickerStyle::automatic);
        out_ += "<div class=\"picker\">";
        if (!picker.title.empty() && style != PickerStyle::segmented) text(picker.title);
        if (style == PickerStyle::segmented || style == PickerStyle::radioGroup || style == PickerStyle::inline_) {
            Element group;
            group.addClass(style == PickerStyle::segmented ? "segmented" : "vstack");
            group.attribute("role", "radiogroup");
            group.attribute("data-id", node.identity);
            speak(group, node, Native::group);
            group.open(out_, "div");
            for (const auto& option : node.children) {
                Element e;
                if (style != PickerStyle::segmented) e.addClass("button plain");
                e.attribute("type", "button");
                e.attribute("role", "radio");
                e.attribute("data-tag", option.modifiers.tag);
                e.attribute("aria-checked", option.modifiers.tag == picker.shown ? "true" : "false");
                if (disabled) e.flag("disabled");
                speak(e, option, Native::radio);
                e.open(out_, "button");
                this->node(option, Context{false, std::nullopt, true});
                out_ += "</button>";
            }
            out_ += "</div></div>";
            return;
        }
        Element e;
        e.addClass("field control");
        control(e, node, disabled);
        speak(e, node, Native::select);
        e.open(out_, "select");
        for (const auto& option : node.children) {
            Element o;
            o.attribute("value", option.modifiers.tag);
            if (option.modifiers.tag == picker.shown) o.flag("selected");
            o.open(out_, "option");
            std::string label;
            collectText(option, label);
            appendEscaped(out_, worded(label));
            out_ += "</option>";
        }
        out_ += "</select></div>";
    }

    void shapeView(const ShapeView& shape, const Modifiers& m) {
        const ShapeStyle fallback = m.foregroundStyle.value_or(ShapeStyle{HierarchicalStyle::primary});
        if (auto* path = std::get_if<Path>(&shape.shape)) {
            Element e;
            e.addClass("shape");
            e.attribute("overflow", "visible");
            e.open(out_, "svg");
            Element p;
            p.attribute("d", pathData(*path));
            p.style = "fill:" +
                      (shape.fill          ? cssColor(*shape.fill)
                       : shape.strokeColor ? std::string("none")
                                           : cssColor(fallback)) +
                      ";";
            if (shape.strokeColor) strokeStyle(p, *shape.strokeColor, shape.stroke);
            p.open(out_, "path");
            out_ += "</path></svg>";
            return;
        }
        Element e;
        e.addClass("shape");
        const auto r = radius(shape.shape);
        if (!r.empty()) e.style += "border-radius:" + r + ";";
        const auto* gradient = shape.fill ? std::get_if<LinearGradient>(&*shape.fill) : nullptr;
        if (auto color = gradient && isTilted(*gradient) ? onlyColor(*gradient) : std::nullopt)
            e.style += "background:" + css(*color) + ";" + opacityMask(*gradient);
        else if (shape.fill || !shape.strokeColor)
            e.style += "background:" + cssPaint(shape.fill.value_or(fallback)) + ";";
        if (shape.strokeColor) {
            e.style += fmt::format("border:{} {} {};", px(shape.stroke.lineWidth),
                                   shape.stroke.dash.empty() ? "solid" : "dashed", cssColor(*shape.strokeColor));
            // A stroke centred on the edge reaches half its width outside.
            if (!shape.strokeInside) e.style += fmt::format("margin:{};", px(-shape.stroke.lineWidth / 2));
        }
        e.open(out_, "div");
        out_ += "</div>";
    }

    static void strokeStyle(Element& e, const ShapeStyle& style, const StrokeStyle& stroke) {
        static constexpr const char* kCap[] = {"butt", "round", "square"};
        static constexpr const char* kJoin[] = {"miter", "round", "bevel"};
        e.style += fmt::format("stroke:{};stroke-width:{};stroke-linecap:{};stroke-linejoin:{};stroke-miterlimit:{};",
                               cssColor(style), roundedLength(stroke.lineWidth), kCap[static_cast<int>(stroke.lineCap)],
                               kJoin[static_cast<int>(stroke.lineJoin)], roundedLength(stroke.miterLimit));
        if (!stroke.dash.empty()) {
            std::string dash;
            for (double d : stroke.dash) dash += (dash.empty() ? "" : " ") + roundedLength(d);
            e.style += "stroke-dasharray:" + dash + ";stroke-dashoffset:" + roundedLength(stroke.dashPhase) + ";";
        }
    }

    // The drawing is replayed by the page's script on a 2-D canvas inside a box that layout sizes, so the
    // canvas's own bitmap size never feeds back into layout.
    void canvasView(const Node& node, const Canvas& canvas) {
        Element e;
        e.addClass("canvas");
        e.attribute("data-id", node.identity);
        e.flag("data-measure");
        e.open(out_, "div");
        Element c;
        c.attribute("data-draw", canvasCommands(canvas.recorded ? *canvas.recorded : DisplayList{}));
        c.open(out_, "canvas");
        out_ += "</canvas></div>";
    }

    void customLayout(const Node& node, const CustomLayoutView& layout, Context inner) {
        // Placed once the page has reported the subviews' sizes; until then they flow in a row, so they can be
        // measured.
        std::vector<Size> sizes;
        bool measured = layout.layout != nullptr && static_cast<bool>(inputs_.reportedSize);
        for (const auto& child : node.children) {
            if (!measured) break;
            auto size = inputs_.reportedSize(child.identity);
            if (!size) measured = false;
            else sizes.push_back(*size);
        }
        std::vector<Point> places;
        Size bounds;
        if (measured) {
            const auto offered = inputs_.reportedSize(node.identity);
            ProposedSize proposal{offered ? std::optional(offered->width) : std::nullopt, std::nullopt};
            bounds = layout.layout->sizeThatFits(proposal, sizes);
            places = layout.layout->placeSubviews(Rect{{}, bounds}, proposal, sizes);
            if (places.size() != node.children.size()) measured = false;
        }
        Element e;
        e.addClass(measured ? "custom" : "hstack");
        e.attribute("data-id", node.identity);
        e.flag("data-measure");
        e.style = measured ? fmt::format("width:{};height:{};", px(bounds.width), px(bounds.height))
                           : "flex-wrap:wrap;gap:8px;align-items:flex-start;";
        e.open(out_, "div");
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            Element child;
            child.attribute("data-id", node.children[i].identity);
            child.flag("data-measure");
            if (measured) child.style = fmt::format("left:{};top:{};", px(places[i].x), px(places[i].y));
            child.open(out_, "div");
            this->node(node.children[i], inner);
            out_ += "</div>";
        }
        out_ += "</div>";
    }

    std::string& out_;
    const RenderInputs& inputs_;
    const Node* explaining_ = nullptr;              // the disabled button whose reason is being written
    std::unordered_set<std::string> questionTexts_; // identities of the texts a question on the page names
    std::unordered_map<const Node*, Grows> growth_;
    std::vector<MarkupHole>* holes_ = nullptr;
    const Node* part_ = nullptr;
};

} // namespace

void appendEscaped(std::string& out, std::string_view text) {
    // Runs of characters that need no entity go in whole: most of a page has none to escape.
    static constexpr auto kEscaped = [] {
        std::array<bool, 256> escaped{};
        for (const unsigned char c : std::string_view("&<>\"'")) escaped[c] = true;
        return escaped;
    }();
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!kEscaped[static_cast<unsigned char>(text[at])]) continue;
        out.append(text.substr(from, at - from));
        switch (text[at]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += "&#39;"; break;
        }
        from = at + 1;
    }
    out.append(text.substr(from));
}

namespace {

void writeScene(std::string& out, Writer& writer, const RenderInputs& inputs) {
    out += "<main id=\"scene\">";
    if (inputs.tree) writer.node(*inputs.tree, {});
    for (const auto& shown : inputs.presentations) writer.presentation(shown);
    out += "</main>";
}

} // namespace

std::string renderScene(const RenderInputs& inputs) {
    std::string out;
    out.reserve(16 * 1024);
    Writer writer(out, inputs);
    writeScene(out, writer, inputs);
    return out;
}

PartMarkup renderSceneParts(const RenderInputs& inputs) {
    PartMarkup part;
    Writer writer(part.markup, inputs, part.holes, nullptr);
    writeScene(part.markup, writer, inputs);
    return part;
}

PartMarkup renderPart(const RenderInputs& inputs, const Node& component, SubtreePlace place) {
    PartMarkup part;
    Writer writer(part.markup, inputs, part.holes, &component);
    writer.part(component, place);
    return part;
}

std::string languageTag(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    std::string tag;
    std::size_t part = 0;
    for (const char c : locale) {
        if (c == '_' || c == '-') {
            if (part == 0) return {};
            tag += '-';
            part = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) || ++part > 8) return {};
        tag += c;
    }
    return part == 0 ? std::string() : tag;
}

std::string renderPage(const PageParts& parts) {
    std::string out = "<!doctype html><html data-scheme=\"";
    out += parts.scheme == ColorScheme::dark ? "dark" : "light";
    if (parts.followsScheme) out += "\" data-follows-scheme=\"";
    if (parts.fitsContent) out += "\" data-fits-content=\"";
    if (!parts.language.empty()) {
        out += "\" lang=\"";
        appendEscaped(out, parts.language);
    }
    out +=
        "\"><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\"><link rel=\"icon\" href=\"";
    if (parts.icon.empty()) out += "data:,";
    else appendEscaped(out, parts.icon);
    out += "\"><title>";
    appendEscaped(out, parts.title);
    out += "</title><style>";
    out += stylesheet();
    out += "</style></head><body>";
    // The window's title heads its page for a screen reader, as the title bar shows it to the eye; focus lands
    // on it when nothing nearer is left to take it.
    out += "<h1 class=\"spoken\" id=\"window-title\" tabindex=\"-1\">";
    appendEscaped(out, parts.title);
    out += "</h1>";
    out += parts.scene;
    for (const auto& script : parts.scripts) {
        out += "<script src=\"";
        appendEscaped(out, script);
        out += "\"></script>";
    }
    out += "</body></html>";
    return out;
}

} // namespace mirelund::platform::ui::html
