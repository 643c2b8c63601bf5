/*
 * Combines an unlimited maximum width with a height fixed to the content, so lines wrap instead of
 * being truncated.
 */
#include "DesignSystem/Wrapping.h"

namespace mirelund::design {

using namespace platform::ui;

Node wrapping(Node content) {
    Frame wide;
    wide.maxWidth = kInfinity;
    wide.alignment = Alignment::leading();
    return std::move(content).multilineTextAlignment(TextAlignment::leading).frame(wide).fixedSize(false, true);
}

} // namespace mirelund::design
