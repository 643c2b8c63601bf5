/*
 * Builds a titled section as a view value and lays it out when the view is shown, so the title's
 * font follows the environment of that moment.
 */
#include "DesignSystem/SetupSectionStyle.h"

#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"

namespace mirelund::design {

using namespace platform::ui;

Node SetupSectionStyle::body(ViewContext& context) const {
    const bool inWindow = context.environment()[usesWindowLayout];
    std::vector<Node> rows;
    rows.push_back(text(title)
                       .font(inWindow ? WindowFont::windowNote() : platform::ui::Font{TextStyle::caption})
                       .fontWeight(FontWeight::semibold)
                       .foregroundStyle(HierarchicalStyle::secondary)
                       .accessibilityAddTraits(AccessibilityTrait::header));
    // Copied rather than moved: the nodes are shared and const, and `body` can run again for the
    // same value.
    rows.insert(rows.end(), content->begin(), content->end());
    return sectionBox(vstack(HorizontalAlignment::leading, 6, std::move(rows)));
}

Node setupSection(std::string title, std::vector<Node> content) {
    return view(SetupSectionStyle{std::move(title), std::make_shared<const std::vector<Node>>(std::move(content))});
}

} // namespace mirelund::design
