/*
 * Builds the badge from the inside out: the frame makes the symbol's square before the gradient
 * circle goes behind it, so size 32 gives a 16-point symbol on a 32-point circle.
 */
#include "AppFeature/Shell/ListIdentityBadge.h"

#include "DesignSystem/TintGradient.h"

namespace mirelund::app {

using namespace platform::ui;

Node listIdentityBadge(const ListIdentity& identity, double size) {
    return symbol(identity.symbol)
        .font(Font::system(size / 2, FontWeight::semibold))
        .foregroundStyle(Color::named("white"))
        .frame(size, size)
        .background(design::tintGradient(std::string(rawValue(identity.tint)), Circle{}))
        .accessibilityHidden();
}

} // namespace mirelund::app
