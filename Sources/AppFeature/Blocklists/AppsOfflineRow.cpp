/*
 * Sets the blocked apps' icon stack beside a title and an optional detail line. `iconStack` hides
 * itself from accessibility, so when `body` combines its children into one element only the texts
 * are left to read.
 */
#include "AppFeature/Blocklists/AppsOfflineRow.h"

#include "AppFeature/Shell/AppIconView.h"
#include "DesignSystem/Overlapping.h"
#include "DesignSystem/WindowFont.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

constexpr double kIcon = 24;
constexpr double kRing = 1.5;
constexpr double kOverlap = 6;

// Each icon on a ring of the window's background, so that the one above it stands apart.
Node iconStack(const std::vector<AppRow>& icons) {
    std::vector<Node> ringed;
    for (const auto& row : icons) {
        ringed.push_back(
            appIconView(row.icon, row.rule.name, kIcon)
                .padding(kRing)
                .background(RoundedRectangle{7, CornerStyle::continuous}, Color::named("window-background"))
                .id(row.rule.bundleID));
    }
    // With its ring a tile measures 24 + 2 × 1.5 = 27 points, and the step from one to the next is
    // 24 − 6 = 18. Neighbouring icons therefore overlap by 6 points, their ringed tiles by 9. A
    // change to the padding above must go through `kRing` to keep this sum right.
    return design::overlapping(std::move(ringed), kIcon + 2 * kRing, kIcon - kOverlap).accessibilityHidden();
}

} // namespace

Node AppsOfflineRow::body(ViewContext&) const {
    std::vector<Node> lines;
    lines.push_back(text(offline.title));
    if (offline.detail) {
        lines.push_back(
            text(*offline.detail).font(design::WindowFont::windowNote()).foregroundStyle(HierarchicalStyle::secondary));
    }
    return hstack(VerticalAlignment::center, 10,
                  {iconStack(offline.icons), vstack(HorizontalAlignment::leading, 1, std::move(lines))})
        .accessibilityElement(AccessibilityChildren::combine);
}

Node appsOfflineRow(AppsOffline offline) { return view(AppsOfflineRow{std::move(offline)}); }

} // namespace mirelund::app
