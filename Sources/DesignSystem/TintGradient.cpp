#include "DesignSystem/TintGradient.h"

namespace mirelund::design {

using namespace platform::ui;

Node tintGradient(const std::string& colorName, Shape shape) {
    // Named colours follow the colour scheme, so the light is laid over the colour rather than mixed into it.
    const LinearGradient light{{{Color::rgb(1, 1, 1, 0.2), 0}, {Color::rgb(1, 1, 1, 0), 1}}, {0.5, 0}, {0.5, 1}};
    return zstack(Alignment{},
                  {platform::ui::shape(shape).fill(Color::named(colorName)), platform::ui::shape(shape).fill(light)});
}

} // namespace mirelund::design
