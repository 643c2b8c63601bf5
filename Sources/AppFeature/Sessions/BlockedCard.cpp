#include "AppFeature/Sessions/BlockedCard.h"

#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

constexpr double kFace = 20;
constexpr double kFaceRing = 1.5;
constexpr double kFaceOverlap = 7;

// The faces drawn last to first, so that the first lies on top; each sits on a ring of the window's background
// and is set off from the leading edge by the faces before it, less their overlap.
Node overlappingFaces(const std::vector<ListIdentity>& faces) {
    const double step = kFace - kFaceOverlap;
    std::vector<Node> drawn;
    for (std::size_t i = faces.size(); i-- > 0;) {
        drawn.push_back(listIdentityBadge(faces[i], kFace)
                            .padding(kFaceRing)
                            .background(shape(Circle{}).fill(Color::named("window-background")))
                            .offset(step * static_cast<double>(i), 0)
                            .id(std::to_string(i)));
    }
    const double width = kFace + 2 * kFaceRing + step * static_cast<double>(faces.size() - 1);
    return zstack(Alignment::leading(), std::move(drawn)).frame(width, kFace + 2 * kFaceRing, Alignment::leading());
}

} // namespace

Node BlockedCard::body(ViewContext& context) const {
    const bool inWindow = context.environment()[design::usesWindowLayout];
    std::vector<Node> lines;
    lines.push_back(design::wrapping(text(summary.title)
                                         .font(inWindow ? Font::system(16) : Font{TextStyle::callout})
                                         .fontWeight(FontWeight::medium)));
    if (summary.detail) {
        lines.push_back(text(*summary.detail)
                            .font(inWindow ? design::WindowFont::windowNote() : Font{TextStyle::caption})
                            .foregroundStyle(HierarchicalStyle::secondary));
    }
    Node faces = summary.faces.size() < 2 ? listIdentityBadge(summary.identity, kFace) : overlappingFaces(summary.faces);
    return hstack(VerticalAlignment::center, 10, {std::move(faces), vstack(HorizontalAlignment::leading, 1, std::move(lines))})
        .accessibilityElement(AccessibilityChildren::combine);
}

} // namespace mirelund::app
