/*
 * Builds the widget's view tree: startWidget() wraps the face in margins and background, and the
 * layout is chosen later, in body(), where the environment with the widget's family is at hand.
 */
#include "WidgetFeature/StartWidgetView.h"

#include "WidgetFeature/StartWidgetMedium.h"
#include "WidgetFeature/StartWidgetSmall.h"

namespace mirelund::widget {

namespace ui = platform::ui;

namespace {

// The margins the system keeps between a widget's edge and its content.
constexpr double kContentMargin = 16;

} // namespace

ui::Node StartWidgetView::body(ui::ViewContext& context) const {
    if (context.environment()[widgetFamily] == WidgetFamily::systemMedium)
        return ui::view(StartWidgetMedium{face, press});
    return ui::view(StartWidgetSmall{face, press});
}

ui::Node startWidget(StartWidgetFace face, WidgetPressMaker press) {
    // The colour-scheme rule wraps the background as well as the padded face, so both are drawn
    // under the same scheme.
    return inkColorScheme(ui::view(StartWidgetView{std::move(face), std::move(press)})
                              .padding(kContentMargin)
                              .background(ui::view(WidgetInkBackground{})));
}

} // namespace mirelund::widget
