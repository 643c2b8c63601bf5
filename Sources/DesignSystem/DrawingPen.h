#pragma once

// The routines that draw the tour's pictures into a canvas's context, already scaled to the 280 × 190 design
// space. Each call appends its shapes to the context's display list in a fixed order, later shapes covering
// earlier ones; colours come from `palette`, except the accent colour and the platform's blue and indigo.
//
// Texts set in the system font (the page's Inter) at a size and weight, anchored at the named point of their
// bounds: leading (left edge, half height), trailing (right edge, half height) or centre. A fitted text starts
// at size s0 and shrinks to s0 × limit / width when its width at s0, regular weight, exceeds the limit; its
// anchor's y is then y0 − 0.36 × size. Widths come from `measure`, the fonts the page sets the texts in; without
// one every text counts as fitting and keeps its start size.
//
// A symbol's larger side is drawn at the length given, centred on its point; the icon set's symbols are square.

#include "DesignSystem/TourDrawing.h"
#include "DesignSystem/TourPalette.h"
#include "Platform/TextMeasure/TextMeasure.h"
#include "Platform/Ui/Canvas.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirelund::design {

struct DrawingPen {
    platform::ui::GraphicsContext& context;
    TourPalette palette;
    const platform::TextMeasure* measure = nullptr;

    void drawLoginItem(std::string_view title, bool isOn) const;
    void drawApps(std::string_view apps, std::string_view websites, const std::vector<std::string>& names,
                  std::string_view status) const;
    void drawWindow(const std::vector<std::string>& sections, std::string_view settings, std::string_view clock,
                    std::string_view name, std::string_view upcoming, std::string_view upcomingTime) const;
    void drawWidget(std::string_view name, std::string_view start, std::string_view question, std::string_view warning,
                    std::string_view confirm) const;
    // The curve from its start to `drawn` (0...1) of its length, and an open head at the end point whatever
    // `drawn` is, at opacity `head`. Nothing is drawn of a part whose value is 0.
    void arrow(const DrawingArrow& arrow, double drawn, double head) const;
    void menuBarStrip() const;
    // The width of `text` in the system font of `size`, regular weight.
    [[nodiscard]] double width(std::string_view text, double size) const;

private:
    void widgetFace(double x, std::string_view symbol) const;
};

} // namespace mirelund::design
