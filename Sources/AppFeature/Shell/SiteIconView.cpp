#include "AppFeature/Shell/SiteIconView.h"

#include "DesignSystem/TintGradient.h"

namespace mirelund::app {

using namespace platform::ui;

std::expected<Node, std::string> siteIconView(const SiteIcon& icon, double size) {
    const auto* letter = std::get_if<SiteIcons::Letter>(&icon);
    if (!letter) return std::unexpected("an image icon has no drawable resource name");
    const Shape tile = RoundedRectangle{size / 4, CornerStyle::continuous};
    return text(letter->letter)
        .font(Font::system(0.6 * size, FontWeight::semibold, FontDesign::rounded))
        .foregroundStyle(Color::named("white"))
        .frame(size, size)
        .background(design::tintGradient(std::string(rawValue(letter->tint)), Rectangle{}))
        .clipShape(tile)
        .overlay(shape(tile).strokeBorder(Color::named("separator"), 0.5))
        .accessibilityHidden();
}

} // namespace mirelund::app
