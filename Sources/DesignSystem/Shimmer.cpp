/*
 * Dims a moving band of some content by masking it anew for each frame's date.
 */
#include "DesignSystem/Shimmer.h"

#include <cmath>

namespace mirelund::design {

using namespace platform::ui;

namespace {
constexpr double kPeriod = 2.1;
}

LinearGradient Shimmer::mask(double date) {
    double phase = std::fmod(date, kPeriod) / kPeriod;
    // `fmod` keeps the sign of the date, so a date before the reference gives a negative phase:
    // -0.525 s gives -0.25, which becomes 0.75.
    if (phase < 0) phase += 1;
    // The band's middle runs from -0.3 to 2.26 of the width and reaches 0.98 at half the period;
    // the rest of the run is the pause between sweeps.
    const double x = 2.56 * phase - 0.3;
    const Color black = Color::rgb(0, 0, 0);
    return LinearGradient{{{black, 0}, {black.withOpacity(0.32), 0.5}, {black, 1}}, {x - 0.31, 0.41}, {x + 0.31, 0.59}};
}

Node Shimmer::body(ViewContext& context) const {
    if (!isActive || context.environment().reduceMotion) return Node(*content);
    return animationTimeline(
        [content = content](double date) { return Node(*content).mask(shape(Rectangle{}).fill(mask(date))); });
}

Node shimmer(Node content, bool isActive) {
    return view(Shimmer{std::make_shared<const Node>(std::move(content)), isActive});
}

} // namespace mirelund::design
