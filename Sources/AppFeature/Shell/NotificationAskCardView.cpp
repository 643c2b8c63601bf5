#include "AppFeature/Shell/NotificationAskCardView.h"

#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"

namespace mirelund::app {

using namespace platform::ui;

Node NotificationAskCardView::body(ViewContext& context) const {
    const bool inWindow = context.environment()[design::usesWindowLayout];
    auto send = [onAction = onAction](NotificationAskCard::ViewAction action) {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    const Frame across{.maxWidth = kInfinity, .alignment = Alignment::leading()};
    Node message = text(viewState.message)
                       .font(inWindow ? design::WindowFont::windowNote() : Font{TextStyle::caption})
                       .foregroundStyle(HierarchicalStyle::secondary)
                       .fixedSize(false, true)
                       .frame(across);
    Node buttons = hstack(VerticalAlignment::center, 8,
                          {button("Allow notifications", send(NotificationAskCard::ViewAction::allowTapped))
                               .buttonStyle(ButtonStyle::borderedProminent),
                           button("Not now", send(NotificationAskCard::ViewAction::notNowTapped))
                               .buttonStyle(ButtonStyle::bordered)});
    return design::sectionBox(
        hstack(VerticalAlignment::top, 10,
               {symbol("bell")
                    .font(Font{TextStyle::title2})
                    .foregroundStyle(HierarchicalStyle::tint)
                    .accessibilityHidden(),
                vstack(HorizontalAlignment::leading, 6,
                       {text(viewState.title)
                            .font(inWindow ? design::WindowFont::windowEmphasis()
                                           : Font{TextStyle::callout, std::nullopt, FontWeight::semibold})
                            .fixedSize(false, true)
                            .frame(across)
                            .accessibilityAddTraits(AccessibilityTrait::header),
                        std::move(message), std::move(buttons)})}));
}

} // namespace mirelund::app
