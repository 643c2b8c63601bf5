/*
 * Turns the popover's view state into the window's layout without working out any session facts of
 * its own. `NowRunningView` is the outer view: it puts `NowSessionCard` on top and, from the
 * state's `extend` value, the offers or the question below. The card in turn gives the countdown
 * to a small view that holds only what the digits need. Actions go the other way: each child's own
 * action is translated into one of the running view's actions and sent through a single callback.
 */
#include "AppFeature/Now/NowSessionCard.h"

#include "AppFeature/Blocklists/AppsOfflineRow.h"
#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Sessions/BlockedCard.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionBox.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/Wrapping.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

[[nodiscard]] ShapeStyle breakColour(bool isOnBreak) {
    return isOnBreak ? ShapeStyle(Color::named("orange")) : ShapeStyle(HierarchicalStyle::primary);
}

// One look for the small symbol lines, so the warnings and the schedule line differ only in words,
// symbol and colour.
[[nodiscard]] Node note(const std::string& words, const char* symbolName, ShapeStyle style) {
    return design::wrapping(
        label(words, symbolName).font(design::WindowFont::windowNote()).foregroundStyle(std::move(style)));
}

// The countdown as a view of its own, so that a tick sends its part of the page alone.
struct NowClock {
    // Kept as the state gives it, hour included; the hour is dropped only when the text is made.
    std::string clock;
    bool isOnBreak = false;

    // Both fields decide how the digits look, so both take part: a break that starts while the
    // clock reads the same still has to recolour them.
    bool operator==(const NowClock&) const = default;

    // Digits of equal width keep the line from shifting as they change. The spoken label stays
    // fixed and the time is the value, so assistive technology hears one element whose value
    // changes often, not a new element at each tick.
    Node body(ViewContext& context) const {
        return text(NowSessionCard::shownClock(clock))
            .font(Font::system(72, FontWeight::semibold, FontDesign::rounded))
            .monospacedDigit()
            .foregroundStyle(breakColour(isOnBreak))
            .contentTransition(context.environment().appearsActive ? ContentTransition::numericText(true)
                                                                   : ContentTransition{})
            .animation(design::Motion::digits(), clock)
            .drawingGroup()
            .accessibilityLabel(std::string(ActiveSessionView::timeLeftLabel))
            .accessibilityValue(NowSessionCard::shownClock(clock))
            .accessibilityAddTraits(AccessibilityTrait::updatesFrequently);
    }
};

} // namespace

// Expects a clock that includes its hour. "00:00:07" becomes "00:07" and "01:04:59" stays whole,
// but a clock already cut to "00:07" would lose its minutes and show "07".
std::string NowSessionCard::shownClock(const std::string& clock) {
    return clock.starts_with("00:") ? clock.substr(3) : clock;
}

Node NowSessionCard::body(ViewContext&) const {
    const ActiveSessionView::ViewState& state = viewState;
    const Font& windowNote = design::WindowFont::windowNote();
    std::vector<Node> headerRow{
        text(std::string(header)).font(Font{TextStyle::headline}).accessibilityAddTraits(AccessibilityTrait::header),
        spacer()};
    // Added after the spacer, which pushes it to the far end of the header row.
    if (state.isOnBreak) {
        headerRow.push_back(label(std::string(breakLabel), "cup.and.saucer.fill")
                                .font(windowNote)
                                .foregroundStyle(Color::named("orange")));
    }
    std::vector<Node> rows;
    rows.push_back(hstack(VerticalAlignment::center, std::nullopt, std::move(headerRow)).id("header"));
    // Gets just the clock and the break flag, so a change to any other part of the state leaves
    // this child equal to its former self.
    rows.push_back(view(NowClock{state.clock, state.isOnBreak}).id("clock"));
    // Each row that comes and goes carries an id, so the rows after it keep their place.
    if (state.line) rows.push_back(design::wrapping(text(*state.line)).id("line"));
    if (state.caption) {
        rows.push_back(
            design::wrapping(text(*state.caption).font(windowNote).foregroundStyle(HierarchicalStyle::secondary))
                .id("caption"));
    }
    // The button's closure copies `onAction`, since this view is a value that may be gone by the
    // time of the press.
    if (state.appsWarning) {
        rows.push_back(hstack(VerticalAlignment::center, std::nullopt,
                              {note(*state.appsWarning, "exclamationmark.triangle", Color::named("orange")), spacer(),
                               button(std::string(turnOnFilterTitle),
                                      [onAction = onAction] {
                                          // Calling an empty `std::function` throws, so a card
                                          // made without a callback ignores the press.
                                          if (onAction) onAction(ViewAction::turnOnFilterTapped);
                                      })})
                           .id("apps"));
    }
    if (state.cutWarning)
        rows.push_back(note(*state.cutWarning, "exclamationmark.triangle", HierarchicalStyle::secondary).id("cut"));
    if (state.scheduleName) {
        rows.push_back(
            note("Started by " + Typography::quoted(*state.scheduleName), "calendar", HierarchicalStyle::secondary)
                .id("schedule"));
    }
    rows.push_back(view(BlockedCard{state.summary}).id("blocked"));
    // The divider has an id of its own and comes and goes with the row it introduces, so no stray
    // line is left under the blocked list.
    if (state.appsOffline) {
        rows.push_back(divider().id("offline-divider"));
        rows.push_back(appsOfflineRow(*state.appsOffline).id("offline"));
    }
    return design::sectionBox(vstack(HorizontalAlignment::leading, 10, std::move(rows)).padding(6));
}

Node NowRunningView::body(ViewContext&) const {
    // Holds its own copy of the callback, and the closures below copy `send` in turn, so none of
    // them refers back to this view. With no callback set, actions are dropped here.
    const auto send = [onAction = onAction](ActiveSessionView::ViewAction action) {
        if (onAction) onAction(std::move(action));
    };
    std::vector<Node> column;
    column.push_back(
        view(NowSessionCard{viewState,
                            [send](NowSessionCard::ViewAction) { send(ActiveSessionView::TurnOnFilterTapped{}); }})
            .id("card"));
    // `extend` is an optional holding one of several alternatives, so it is tested before it is
    // dereferenced. `row` is null both when it is empty and when it holds the question, and the
    // next branch tells these apart.
    if (const auto* row = viewState.extend ? std::get_if<ExtendRow::ViewState>(&*viewState.extend) : nullptr) {
        column.push_back(design::sectionBox(view(ExtendRow{*row,
                                                           [send](ExtendRow::ViewAction tapped) {
                                                               send(ActiveSessionView::AmountTapped{tapped.amount});
                                                           }})
                                                .padding(6))
                             .id("offers"));
    } else if (const auto* question =
                   viewState.extend ? std::get_if<ExtendConfirmation::ViewState>(&*viewState.extend) : nullptr) {
        column.push_back(view(ExtendConfirmation{*question,
                                                 [send](ExtendConfirmation::ViewAction action) {
                                                     // Anything other than a cancel counts as consent, so
                                                     // a new case in `ExtendConfirmation::ViewAction`
                                                     // would extend the session unless it is handled
                                                     // here.
                                                     if (action == ExtendConfirmation::ViewAction::cancelTapped)
                                                         send(ActiveSessionView::CancelExtensionTapped{});
                                                     else send(ActiveSessionView::ExtendTapped{});
                                                 }})
                             .id("question"));
    }
    // The announcement sits on the whole column and is made from the full state, so it doesn't
    // depend on which rows are drawn.
    return vstack(HorizontalAlignment::leading, 12, std::move(column))
        .accessibilityAnnouncement(viewState.announcement());
}

} // namespace mirelund::app
