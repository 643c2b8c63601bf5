/*
 * Lays out the running-session card as one column of rows, top to bottom, from a view state that
 * is already worded. Optional parts are added only when their value is present, while the clock,
 * the blocked card and the extension area have a place on each redraw. Presses in the extension
 * row or question come back through one send function, which turns them into the card's own
 * actions. Nothing is decided here about sessions or time.
 */
#include "AppFeature/Sessions/ActiveSessionViewState.h"

#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Sessions/BlockedCard.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// Shared by the two warnings and the schedule line, so they differ only in symbol and colour and
// long sentences wrap alike.
Node sessionNotice(const std::string& words, const char* symbolName, ShapeStyle style) {
    return design::wrapping(label(words, symbolName).font(Font{TextStyle::caption}).foregroundStyle(std::move(style)));
}

// The countdown as a view of its own, so that a tick changes its part of the page alone.
struct SessionClock {
    std::string clock;
    bool isOnBreak = false;

    // Compares the digits and the break flag, the two inputs from the card, so a tick or a change
    // of phase makes the values differ.
    bool operator==(const SessionClock&) const = default;

    Node body(ViewContext& context) const {
        // Digits of equal width keep the countdown from shifting sideways as it ticks.
        return text(clock)
            .font(Font::system(34, FontWeight::semibold, FontDesign::rounded))
            .monospacedDigit()
            .foregroundStyle(isOnBreak ? ShapeStyle(Color::named("orange")) : ShapeStyle(HierarchicalStyle::primary))
            .contentTransition(context.environment().appearsActive ? ContentTransition::numericText(true)
                                                                   : ContentTransition{})
            .animation(design::Motion::digits(), clock)
            .accessibilityLabel(std::string(ActiveSessionView::timeLeftLabel))
            .accessibilityValue(clock)
            .accessibilityAddTraits(AccessibilityTrait::updatesFrequently);
    }
};

} // namespace

Node ActiveSessionView::body(ViewContext&) const {
    const ViewState& state = viewState;
    // Holds its own copy of the callback, so the handlers given to the row and the question don't
    // depend on this view value staying alive. With no callback set, a press does nothing.
    const auto send = [onAction = onAction](ViewAction action) {
        if (onAction) onAction(action);
    };
    std::vector<Node> rows;
    // Each part that comes and goes carries an id, so the parts after it keep their place.
    if (state.isOnBreak) {
        rows.push_back(label("On a break", "cup.and.saucer.fill")
                           .font(Font{TextStyle::caption, std::nullopt, FontWeight::semibold})
                           .foregroundStyle(Color::named("orange"))
                           .id("break"));
    }
    rows.push_back(view(SessionClock{state.clock, state.isOnBreak}).id("clock"));
    // The two texts share one row and one id, so either can come or go without the row being taken
    // for a new one.
    if (state.line || state.caption) {
        std::vector<Node> next;
        if (state.line) next.push_back(text(*state.line).font(Font{TextStyle::callout}));
        if (state.caption) {
            next.push_back(
                text(*state.caption).font(Font{TextStyle::caption}).foregroundStyle(HierarchicalStyle::secondary));
        }
        rows.push_back(vstack(HorizontalAlignment::leading, 2, std::move(next)).id("next"));
    }
    if (state.appsWarning)
        rows.push_back(
            sessionNotice(*state.appsWarning, "exclamationmark.triangle", Color::named("orange")).id("apps"));
    if (state.cutWarning) {
        rows.push_back(
            sessionNotice(*state.cutWarning, "exclamationmark.triangle", HierarchicalStyle::secondary).id("cut"));
    }
    if (state.scheduleName) {
        rows.push_back(sessionNotice("Started by " + Typography::quoted(*state.scheduleName), "calendar",
                                     HierarchicalStyle::secondary)
                           .id("schedule"));
    }
    Frame wide;
    wide.maxWidth = kInfinity;
    wide.alignment = Alignment::leading();
    // The order of modifiers matters: the padding goes inside the frame, and the background comes
    // after the frame, so the fill covers the full width of the column and not just the text.
    rows.push_back(
        view(BlockedCard{state.summary})
            .padding(10)
            .frame(wide)
            .background(
                shape(RoundedRectangle{8, CornerStyle::continuous}).fill(HierarchicalStyle::quaternary).opacity(0.4))
            .id("blocked"));

    std::vector<Node> extension;
    // The optional is tested before it is dereferenced, and a variant holds one alternative, so at
    // most one of the two branches adds a node. With no extension state, the list stays empty.
    if (const auto* row = state.extend ? std::get_if<ExtendRow::ViewState>(&*state.extend) : nullptr) {
        extension.push_back(
            view(ExtendRow{*row, [send](ExtendRow::ViewAction tapped) { send(AmountTapped{tapped.amount}); }})
                .id("row"));
    } else if (const auto* question =
                   state.extend ? std::get_if<ExtendConfirmation::ViewState>(&*state.extend) : nullptr) {
        extension.push_back(view(ExtendConfirmation{*question,
                                                    [send](ExtendConfirmation::ViewAction action) {
                                                        // Cancel is the one action singled out; whatever
                                                        // else the question reports is sent on as the yes to
                                                        // extend.
                                                        if (action == ExtendConfirmation::ViewAction::cancelTapped)
                                                            send(CancelExtensionTapped{});
                                                        else send(ExtendTapped{});
                                                    }})
                                .id("question"));
    }
    // The area animates when it turns from nothing to the row to the question; a new row or question of the same
    // kind is not a swap.
    const int shown = !state.extend ? 0 : static_cast<int>(state.extend->index()) + 1;
    // Added even when empty, so the animation has a lasting node on which to see the number change
    // from 0 to 1.
    rows.push_back(vstack(HorizontalAlignment::leading, 0, std::move(extension))
                       .animation(design::Motion::swap(), shown)
                       .id("extend"));
    return vstack(HorizontalAlignment::leading, 10, std::move(rows)).accessibilityAnnouncement(state.announcement());
}

} // namespace mirelund::app
