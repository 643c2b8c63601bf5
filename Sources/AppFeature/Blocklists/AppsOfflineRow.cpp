#include "AppFeature/Blocklists/AppsOfflineRow.h"

#include "AppFeature/Shell/AppIconView.h"
#include "DesignSystem/WindowFont.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

constexpr double kIcon = 24;
constexpr double kRing = 1.5;
constexpr double kOverlap = 6;

// The icons drawn last to first, so that the first lies on top; each is set off from the leading edge by the
// icons before it, less their overlap.
Node iconStack(const std::vector<AppRow>& icons) {
    const double step = kIcon - kOverlap;
    std::vector<Node> drawn;
    for (std::size_t i = icons.size(); i-- > 0;) {
        const auto& row = icons[i];
        drawn.push_back(appIconView(row.icon, row.rule.name, kIcon)
                            .padding(kRing)
                            .background(RoundedRectangle{7, CornerStyle::continuous}, Color::named("window-background"))
                            .offset(step * static_cast<double>(i), 0)
                            .id(row.rule.bundleID));
    }
    const double width = icons.empty() ? 0 : kIcon + 2 * kRing + step * static_cast<double>(icons.size() - 1);
    return zstack(Alignment::leading(), std::move(drawn))
        .frame(width, kIcon + 2 * kRing, Alignment::leading())
        .accessibilityHidden();
}

} // namespace

Node AppsOfflineRow::body(ViewContext&) const {
    std::vector<Node> lines;
    lines.push_back(text(offline.title));
    if (offline.detail) {
        lines.push_back(text(*offline.detail)
                            .font(design::WindowFont::windowNote())
                            .foregroundStyle(HierarchicalStyle::secondary));
    }
    return hstack(VerticalAlignment::center, 10,
                  {iconStack(offline.icons), vstack(HorizontalAlignment::leading, 1, std::move(lines))})
        .accessibilityElement(AccessibilityChildren::combine);
}

Node appsOfflineRow(AppsOffline offline) { return view(AppsOfflineRow{std::move(offline)}); }

} // namespace mirelund::app
