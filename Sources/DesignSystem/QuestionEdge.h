#pragma once

// The outline of a question that waits for the user's answer: the content inset 10 points with, over it, a
// 1-point accent line at opacity 0.6 inside a continuous rounded rectangle of `Radius::section`. It neither
// fills nor widens the question, so the question keeps its own width and background; the line is a point, not
// a pixel, on every display.

#include "Platform/Ui/Node.h"

namespace mirelund::design {

[[nodiscard]] platform::ui::Node questionEdge(platform::ui::Node content);

} // namespace mirelund::design
