#include "DesignSystem/QuestionEdge.h"

#include "DesignSystem/Radius.h"

namespace mirelund::design {

using namespace platform::ui;

Node questionEdge(Node content) {
    // Butt caps, mitred joins at limit 10 and no dashes: the stroke's defaults, stated for the reader.
    return std::move(content).padding(10).overlay(shape(RoundedRectangle{Radius::section, CornerStyle::continuous})
                                                      .strokeBorder(Color::named("accent").withOpacity(0.6), 1),
                                                  Alignment{});
}

} // namespace mirelund::design
