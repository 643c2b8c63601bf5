/*
 * Wraps content in a view whose `body` builds the frame, because the border's width has to be read
 * from the environment.
 */
#include "DesignSystem/SectionBox.h"

#include "DesignSystem/Radius.h"

namespace mirelund::design {

using namespace platform::ui;

Node SectionBox::body(ViewContext& context) const {
    const Shape box = RoundedRectangle{Radius::section, CornerStyle::continuous};
    const double pixel = context.environment().pixelLength;
    Frame fill;
    fill.maxWidth = kInfinity;
    fill.alignment = Alignment::leading();
    // Copies the node, as `content` is shared and const. Padding comes before the background and
    // overlay, so both take in the inset.
    return Node(*content)
        .padding(10)
        .frame(fill)
        .background(shape(box).fill(HierarchicalStyle::quaternary).opacity(0.4))
        .overlay(shape(box).strokeBorder(Color::named("separator"), pixel));
}

Node sectionBox(Node content) { return view(SectionBox{std::make_shared<const Node>(std::move(content))}); }

} // namespace mirelund::design
