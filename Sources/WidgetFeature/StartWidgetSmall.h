#pragma once

// One face of the start widget at the small size: a column whose first element sits at the top edge and the
// rest at the bottom edge, with the face's one chip, if it has one, last and stretched across the column.

#include "Platform/Ui/View.h"
#include "WidgetFeature/StartWidgetFace.h"
#include "WidgetFeature/WidgetComponents.h"

namespace mirelund::widget {

struct StartWidgetSmall {
    StartWidgetFace face;
    WidgetPressMaker press;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const StartWidgetSmall& other) const { return face == other.face; }
};

} // namespace mirelund::widget
