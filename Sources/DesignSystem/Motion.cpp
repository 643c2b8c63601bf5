/*
 * Hands out shared animation constants, each a function-local static returned by reference, so
 * callers of one name get the same object.
 */
#include "DesignSystem/Motion.h"

namespace mirelund::design {

using platform::ui::Animation;

const Animation& Motion::swap() {
    static const Animation animation = Animation::easeOut(0.2);
    return animation;
}

const Animation& Motion::step() {
    static const Animation animation = Animation::easeOut(0.25);
    return animation;
}

const Animation& Motion::digits() {
    static const Animation animation = Animation::spring(0.2, 0.85);
    return animation;
}

} // namespace mirelund::design
