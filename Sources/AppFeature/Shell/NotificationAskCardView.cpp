/*
 * Lays out the permission card from its view state and turns button presses into actions for the
 * owner. The environment's layout flag picks the fonts for both title and message, so the two
 * change together. Equality looks at the view state alone, so two cards that differ just in
 * `onAction` compare equal.
 */
#include "AppFeature/Shell/NotificationAskCardView.h"

#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

Node NotificationAskCardView::body(ViewContext& context) const {
    const bool inWindow = context.environment()[design::usesWindowLayout];
    // Makes a press handler for one action. `onAction` is copied into it, so the handler stays
    // valid after this view value is gone. Calling an empty std::function would throw, hence the
    // check: a card with no owner attached ignores presses.
    auto send = [onAction = onAction](NotificationAskCard::ViewAction action) {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    Node message = design::wrapping(text(viewState.message)
                                        .font(inWindow ? design::WindowFont::windowNote() : Font{TextStyle::caption})
                                        .foregroundStyle(HierarchicalStyle::secondary));
    Node buttons =
        hstack(
            VerticalAlignment::center, 8,
            {button("Not now", send(NotificationAskCard::ViewAction::notNowTapped)).buttonStyle(ButtonStyle::bordered),
             button("Allow notifications", send(NotificationAskCard::ViewAction::allowTapped))
                 .buttonStyle(ButtonStyle::borderedProminent)})
            .controlSize(ControlSize::small)
            .padding(EdgeInsets{6, 0, 0, 0});
    // Aligning on the first text baseline puts the bell level with the title instead of halfway
    // down the whole column.
    return design::sectionBox(hstack(
        VerticalAlignment::firstTextBaseline, 8,
        {symbol("bell").foregroundStyle(HierarchicalStyle::secondary).accessibilityHidden(),
         vstack(HorizontalAlignment::leading, 2,
                {design::wrapping(text(viewState.title)
                                      .font(inWindow ? design::WindowFont::windowEmphasis()
                                                     : Font{TextStyle::callout, std::nullopt, FontWeight::semibold})
                                      .accessibilityAddTraits(AccessibilityTrait::header)),
                 std::move(message), std::move(buttons)}),
         spacer(0)}));
}

} // namespace mirelund::app
