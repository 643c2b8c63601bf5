/*
 * Draws the divider and reports a drag on it as actions, leaving the width to the receiver. A
 * clear rectangle above the divider takes the drag; its explicit content shape makes the whole
 * strip respond although nothing visible fills it.
 */
#include "AppFeature/Blocklists/ListColumnHandle.h"

namespace mirelund::app {

using namespace platform::ui;

Node ListColumnHandle::body(ViewContext&) const {
    DragGesture drag;
    drag.minimumDistance = 0;
    // The handle moves with the column it resizes. Measured in its own coordinates, the movement
    // would shift with each step; global ones keep it steady.
    drag.coordinateSpace = CoordinateSpace::global;
    drag.onChanged = [onAction = onAction](const DragValue& value) {
        if (onAction) onAction(Action::dragged(value.translation.x));
    };
    drag.onEnded = [onAction = onAction](const DragValue&) {
        if (onAction) onAction(Action::ended());
    };
    // The strip is the handle's own width rather than laid over its neighbours, which a page paints above it.
    return zstack(Alignment{},
                  {divider().frame(Frame{.maxHeight = kInfinity}), shape(Rectangle{})
                                                                       .fill(Color::clear())
                                                                       .frame(Frame{.maxHeight = kInfinity})
                                                                       .contentShape(Rectangle{})
                                                                       .pointerStyle(PointerStyle::columnResize)
                                                                       .gesture(std::move(drag))
                                                                       .accessibilityIdentifier("list-column-handle")})
        .frame(9, std::nullopt);
}

} // namespace mirelund::app
