#pragma once

// One face of the start widget at the medium size: the symbol tile beside the title, the list names and the
// running block's status beside the list faces, and the chip held at its own size at the leading edge.

#include "Platform/Ui/View.h"
#include "WidgetFeature/StartWidgetFace.h"
#include "WidgetFeature/WidgetComponents.h"

namespace mirelund::widget {

struct StartWidgetMedium {
    StartWidgetFace face;
    WidgetPressMaker press;

    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
    bool operator==(const StartWidgetMedium& other) const { return face == other.face; }
};

} // namespace mirelund::widget
