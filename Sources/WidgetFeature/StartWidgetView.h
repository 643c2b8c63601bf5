#pragma once

// The start widget as the widget host places it: the layout for the widget's family (medium for the medium
// family, small for every other), under the ink colour-scheme rule, on the ink background.

#include "Platform/Ui/View.h"
#include "WidgetFeature/StartWidgetFace.h"
#include "WidgetFeature/WidgetComponents.h"

namespace mirelund::widget {

struct StartWidgetView {
    StartWidgetFace face;
    WidgetPressMaker press;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const StartWidgetView& other) const { return face == other.face; }
};

// The widget's whole content for one entry, with the system's content margins around it.
[[nodiscard]] platform::ui::Node startWidget(StartWidgetFace face, WidgetPressMaker press);

} // namespace mirelund::widget
