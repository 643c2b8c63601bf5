/*
 * Turns a SessionSummary into one row: a face area followed by a column of one or two text lines.
 * The body collects the text first, then picks the face area, and last moves both into the row.
 * The window-layout flag is read once and steers the fonts of both lines.
 */
#include "AppFeature/Sessions/BlockedCard.h"

#include "AppFeature/Shell/ListIdentityBadge.h"
#include "DesignSystem/Overlapping.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

constexpr double kFace = 20;
constexpr double kFaceRing = 1.5;
constexpr double kFaceOverlap = 7;

// Each face on a ring of the window's background, so that the one above it stands apart.
Node overlappingFaces(const std::vector<ListIdentity>& faces) {
    // With a 1.5 ring on both sides a 20 badge grows to 23, while the second measure passed on is
    // 20 - 7 = 13.
    std::vector<Node> ringed;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // The position serves as the id, so two lists with equal identities still count as
        // separate faces.
        ringed.push_back(listIdentityBadge(faces[i], kFace)
                             .padding(kFaceRing)
                             .background(shape(Circle{}).fill(Color::named("window-background")))
                             .id(std::to_string(i)));
    }
    return design::overlapping(std::move(ringed), kFace + 2 * kFaceRing, kFace - kFaceOverlap);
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
    // Below two faces the badge comes from the summary's own identity and not from `faces`, so an
    // empty vector still yields one badge.
    Node faces =
        summary.faces.size() < 2 ? listIdentityBadge(summary.identity, kFace) : overlappingFaces(summary.faces);
    return hstack(VerticalAlignment::center, 10,
                  {std::move(faces), vstack(HorizontalAlignment::leading, 1, std::move(lines))})
        .accessibilityElement(AccessibilityChildren::combine);
}

} // namespace mirelund::app
