/*
 * Fits a tour drawing into the space offered and paints it. The body captures the drawing, the
 * animation values, the colour scheme and the text measure in a closure, the geometry reader sizes
 * the canvas, and the canvas calls the closure to render. Rendering is a free function that needs
 * no view, only a context and a size.
 */
#include "DesignSystem/TourDrawingView.h"

#include "DesignSystem/DrawingPen.h"
#include "Platform/Ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace mirelund::design {

using namespace platform::ui;

namespace {

constexpr Size kDesignSpace{280, 190};

// The largest size of the design's proportions inside `offered`; none for an unmeasured or empty space.
Size fittedToDesign(Size offered) {
    // The tighter direction decides: an offer of 560 by 285 gives min(2, 1.5), so the result is
    // 420 by 285. An offer unbounded in one direction is fitted by the other.
    const double scale = std::min(offered.width / kDesignSpace.width, offered.height / kDesignSpace.height);
    if (!std::isfinite(scale) || scale <= 0) return {};
    return {kDesignSpace.width * scale, kDesignSpace.height * scale};
}

} // namespace

Node TourDrawingView::body(ViewContext& context) const {
    const ColorScheme scheme = context.environment().colorScheme;
    // Captured as a shared pointer so that the measure outlives this call; the renderer only
    // borrows the raw pointer, which may be null.
    std::shared_ptr<const platform::TextMeasure> measure = context.environment()[drawingTextMeasure];
    auto draw = [drawing = drawing, drawn = drawn, head = head, scheme, measure](GraphicsContext& g, Size size) {
        renderTourDrawing(g, size, drawing, drawn, head, scheme, measure.get());
    };
    return geometryReader([draw = std::move(draw)](Size offered) {
               const Size size = fittedToDesign(offered);
               Frame centred;
               // The outer frame takes up the whole offer, so the smaller canvas sits in its
               // middle.
               centred.width = offered.width;
               centred.height = offered.height;
               return canvas(draw).frame(size.width, size.height).frame(centred);
           })
        .frame(Frame::filling())
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(label)
        .accessibilityAddTraits(AccessibilityTrait::image);
}

void renderTourDrawing(GraphicsContext& g, Size size, const TourDrawing& drawing, double drawn, double head,
                       ColorScheme scheme, const platform::TextMeasure* measure) {
    if (size.width <= 0 || size.height <= 0) return;
    // From here on the pen and the arrow work in units of 280 by 190. The two factors are equal
    // for a size from `fittedToDesign`; a size of other proportions would stretch the drawing.
    g.scaleBy(size.width / kDesignSpace.width, size.height / kDesignSpace.height);
    const DrawingPen pen{g, TourPalette(scheme), measure};
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            // The last branch stands for `Widget`, so a further kind needs a branch of its own
            // before it.
            if constexpr (std::is_same_v<Kind, TourDrawing::LoginItem>) {
                pen.drawLoginItem(kind.title, kind.isOn);
            } else if constexpr (std::is_same_v<Kind, TourDrawing::Apps>) {
                pen.drawApps(kind.apps, kind.websites, kind.names, kind.status);
            } else if constexpr (std::is_same_v<Kind, TourDrawing::Window>) {
                pen.drawWindow(kind.sections, kind.settings, kind.clock, kind.name, kind.upcoming, kind.upcomingTime);
            } else {
                pen.drawWidget(kind.name, kind.start, kind.question, kind.warning, kind.confirm);
            }
        },
        drawing.kind);
    // Drawn last so that the arrow lies over the picture.
    pen.arrow(drawing.arrow(), drawn, head);
}

Node tourDrawingView(TourDrawing drawing, std::string label, double drawn, double head) {
    return view(TourDrawingView{std::move(drawing), std::move(label), drawn, head});
}

} // namespace mirelund::design
