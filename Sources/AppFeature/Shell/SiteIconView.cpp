/*
 * Builds the picture or the letter as a plain square, then gives both the same clipping, border
 * and accessibility treatment. The letter's gradient can be a plain rectangle because the clip
 * rounds it afterwards. At size 32 the corner radius is 8 and the letter 19.2 points.
 */
#include "AppFeature/Shell/SiteIconView.h"

#include "DesignSystem/TintGradient.h"

namespace mirelund::app {

using namespace platform::ui;

Node siteIconView(const SiteIcon& icon, double size) {
    const Shape tile = RoundedRectangle{size / 4, CornerStyle::continuous};
    Node content = [&] {
        if (const auto* picture = std::get_if<SiteIcons::Image>(&icon)) {
            return image(ImageData{picture->image.bytes}, ImageInterpolation::high)
                .frame(size, size)
                .background(Color::named("white"));
        }
        // std::get throws for anything but a letter, so a further kind of icon needs its own
        // branch above.
        const auto& letter = std::get<SiteIcons::Letter>(icon);
        return text(letter.letter)
            .font(Font::system(0.6 * size, FontWeight::semibold, FontDesign::rounded))
            .foregroundStyle(Color::named("white"))
            .frame(size, size)
            .background(design::tintGradient(std::string(rawValue(letter.tint)), Rectangle{}));
    }();
    return std::move(content)
        .clipShape(tile)
        .overlay(shape(tile).strokeBorder(Color::named("separator"), 0.5))
        .accessibilityHidden();
}

} // namespace mirelund::app
