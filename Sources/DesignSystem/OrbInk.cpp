/*
 * Turns a colour's three components into channels through one shared clamp and scale.
 */
#include "DesignSystem/OrbInk.h"

#include <algorithm>

namespace mirelund::design::OrbInk {
namespace {

double channel(double component) {
    // Negated so that NaN, which is not greater than 0, also lands here.
    if (!(component > 0)) return 0;
    return std::min(component, 1.0) * 255;
}

} // namespace

RGB tint(const platform::ui::Color& color) { return {channel(color.red), channel(color.green), channel(color.blue)}; }

} // namespace mirelund::design::OrbInk
