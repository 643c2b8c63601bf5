/*
 * Builds a menu of two buttons, each handing its own widget size to `onAdd`.
 */
#include "AppFeature/Widget/AddWidgetMenu.h"

namespace mirelund::app {

using namespace platform::ui;

Node AddWidgetMenu::body(ViewContext&) const {
    // Each action holds its own copy of `onAdd`, so it does not depend on this view value living
    // on.
    const auto adding = [onAdd = onAdd](widget::WidgetFamily family) {
        return [onAdd, family] {
            if (onAdd) onAdd(family);
        };
    };
    return menu("Add Widget", std::vector<Node>{button("Small", adding(widget::WidgetFamily::systemSmall)),
                                                button("Medium", adding(widget::WidgetFamily::systemMedium))})
        .help("Place a start widget on the desktop");
}

} // namespace mirelund::app
