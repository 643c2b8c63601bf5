/*
 * Draws a coverage chip as a label and, when there is more to say, wraps that label in a
 * disclosure holding the explanation and buttons. State comes in through `viewState` and each tap
 * or toggle leaves through `onAction`, so the chip changes only when its owner passes a new state.
 * Two views count as equal when their states are, whatever their handlers.
 */
#include "AppFeature/MenuBar/CoverageChipView.h"

#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/Shimmer.h"
#include "DesignSystem/TrailingChevronDisclosureStyle.h"
#include "DesignSystem/WorkingOrb.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

Node CoverageChipLabel::body(ViewContext&) const {
    const auto tone = viewState.tone;
    // Only `working` gets the moving orb and the shimmer; `waiting` shows a still clock. The icon
    // is hidden from accessibility because the headline carries the message.
    Node icon = tone == CoverageChip::Tone::working
                    ? design::workingOrb(14)
                    : symbol(tone == CoverageChip::Tone::attention ? "exclamationmark.triangle.fill" : "clock");
    Node title = design::shimmer(text(viewState.headline), tone == CoverageChip::Tone::working);
    ShapeStyle style = HierarchicalStyle::secondary;
    if (tone == CoverageChip::Tone::attention) style = Color::named("orange");
    return design::wrapping(
        hstack(VerticalAlignment::firstTextBaseline, 6, {std::move(icon).accessibilityHidden(), std::move(title)})
            .font(Font{TextStyle::caption})
            .foregroundStyle(style));
}

Node CoverageChipView::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    const auto& chip = viewState.chip;
    Node shown = view(CoverageChipLabel{chip});
    // A chip with no explanation, action or decline, such as "Setting up…", stays a bare label,
    // since its disclosure would open on nothing.
    if (chip.isExpandable()) {
        // The handlers below capture this copy rather than the view, so they don't depend on the
        // view outliving `body`. It may be empty, hence the test before each call.
        auto send = onAction;
        std::vector<Node> lines;
        for (const auto& line : chip.explanation)
            lines.push_back(design::wrapping(text(line).foregroundStyle(HierarchicalStyle::secondary)));
        // The row is added only when it will hold a button; otherwise the stack would gain an
        // empty line with its own spacing.
        if (chip.action || chip.canDecline) {
            std::vector<Node> buttons;
            if (chip.action) {
                // Copied out because `chip` is a reference into this view, and the button's
                // handler can run after the view is gone.
                const auto action = *chip.action;
                buttons.push_back(button(std::string(action.title()), [send, action] {
                    if (send) send(ActionTapped{action});
                }));
            }
            if (chip.canDecline) {
                buttons.push_back(button(std::string(CoverageChip::declineTitle), [send] {
                    if (send) send(DeclineTapped{});
                }));
            }
            lines.push_back(hstack(VerticalAlignment::center, 8, std::move(buttons))
                                .controlSize(ControlSize::small)
                                .padding(EdgeInsets{2, 0, 0, 0}));
        }
        Node content = vstack(HorizontalAlignment::leading, 6, std::move(lines))
                           .font(Font{TextStyle::caption})
                           .padding(EdgeInsets{4, 0, 0, 0});
        // The getter returns the value captured at this drawing and the setter only reports. A
        // toggle therefore takes effect when the owner answers `ExpandedChanged` with a new
        // `isExpanded`; an owner that ignores it leaves the chip as it was.
        platform::Binding<bool> expanded([isExpanded = viewState.isExpanded] { return isExpanded; },
                                         [send](bool now) {
                                             if (send) send(ExpandedChanged{now});
                                         });
        shown = design::disclosureGroup(std::move(shown), {std::move(content)}, std::move(expanded));
    }
    return std::move(shown)
        .transition(design::sectionTransition(reduceMotion))
        .accessibilityIdentifier("coverage-chip");
}

} // namespace mirelund::app
