#pragma once

// A tour drawing as a view: a canvas kept at the design space's 280 : 190 and fitted, centred, into the space
// it is offered, scaled so that the design space fills it. It draws the case with `DrawingPen` in the
// `TourPalette` of the environment's colour scheme, then the case's arrow, `drawn` of its length with the head
// at opacity `head` (both 0...1). It reads as one image labelled `label`.
//
// The pen measures the texts it fits with the environment's `drawingTextMeasure`: the scene puts in the
// page's fonts. Where none is put in, texts are not shrunk to fit.
//
//     Node art = tourDrawingView(TourDrawing::loginItem("Open at Login", true), "The login switch", 1, 1)
//                    .environment(drawingTextMeasure, fonts);

#include "DesignSystem/TourDrawing.h"
#include "Platform/TextMeasure/TextMeasure.h"
#include "Platform/Ui/Canvas.h"
#include "Platform/Ui/View.h"

#include <memory>
#include <string>

namespace mirelund::design {

inline const platform::ui::EnvironmentKey<std::shared_ptr<const platform::TextMeasure>> drawingTextMeasure{};

struct TourDrawingView {
    TourDrawing drawing;
    std::string label;
    double drawn = 1;
    double head = 1;

    bool operator==(const TourDrawingView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

[[nodiscard]] platform::ui::Node tourDrawingView(TourDrawing drawing, std::string label, double drawn, double head);

// The view's rendering pass into a canvas of `size`: the context scaled to the design space, the case drawn in
// the scheme's palette, then its arrow. Nothing is drawn into an empty canvas.
void renderTourDrawing(platform::ui::GraphicsContext& context, platform::ui::Size size, const TourDrawing& drawing,
                       double drawn, double head, platform::ui::ColorScheme scheme,
                       const platform::TextMeasure* measure);

} // namespace mirelund::design
