/*
 * Lays out the banner and drives its arrival from a counter kept in the view's state. The task
 * started by `body` runs `announce`, which raises the counter; the symbol's bounce and the
 * keyframe animator are both keyed on that counter, and the animator turns elapsed time into the
 * phase at which `UpdateBannerSheen` draws its band. The texts and the decision to announce come
 * from the view state, and the results leave through `onAction`.
 */
#include "DesignSystem/UpdateBanner.h"

#include "DesignSystem/Radius.h"
#include "DesignSystem/SectionBox.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::design {

using namespace platform::ui;

namespace {

// The sheen waits wholly left of the box before the first arrival and lands wholly right of it after each.
constexpr double kSheenStart = -0.4;
constexpr double kSheenEnd = 1.4;

const KeyframeTrack<double>& sweep() {
    static const KeyframeTrack<double> track = [] {
        KeyframeTrack<double> t(kSheenStart);
        t.move(kSheenStart).linear(kSheenStart, 0.2).cubic(kSheenEnd, 0.9);
        return t;
    }();
    return track;
}

// A coroutine of its own, so that what it uses is its own copy and not the closure that started it.
boost::asio::awaitable<void> announce(bool announces, bool reduceMotion, State<int> arrivals,
                                      std::function<void(UpdateBanner::ViewAction)> onAction) {
    // `announced` follows directly on raising the counter and does not wait for the sweep to end.
    // With Reduce Motion the counter stays as it is, so nothing keyed on it plays.
    if (!announces) co_return;
    if (!reduceMotion) arrivals.set(arrivals.get() + 1);
    if (onAction) onAction(UpdateBanner::ViewAction::announced);
}

} // namespace

double UpdateBanner::sweepPhase(Seconds elapsed) { return sweep().value(elapsed); }

Node UpdateBannerSheen::body(ViewContext&) const {
    // The ends lie 0.25 to either side of `phase`, with the middle stop at mid-height: phase 0.5
    // gives a band from (0.25, 0.3) to (0.75, 0.7), brightest at the box's centre.
    const LinearGradient band{
        {{Color::clear(), 0}, {Color::named("accent").withOpacity(0.22), 0.5}, {Color::clear(), 1}},
        {phase - 0.25, 0.3},
        {phase + 0.25, 0.7}};
    return shape(Rectangle{})
        .fill(band)
        .frame(Frame::filling())
        .clipShape(RoundedRectangle{Radius::section, CornerStyle::continuous})
        .allowsHitTesting(false)
        .accessibilityHidden();
}

Node UpdateBanner::body(ViewContext& context) const {
    const State<int> arrivals = context.state("arrivals", 0);
    const int played = arrivals.get();
    const bool reduceMotion = context.environment().reduceMotion;

    std::vector<Node> lines;
    lines.push_back(text(viewState.title)
                        .font(Font{TextStyle::callout, std::nullopt, FontWeight::semibold})
                        .fixedSize(false, true));
    if (viewState.detail) {
        lines.push_back(text(*viewState.detail)
                            .font(Font{TextStyle::caption})
                            .foregroundStyle(HierarchicalStyle::secondary)
                            .fixedSize(false, true));
    }
    std::vector<Node> row;
    row.push_back(hstack(VerticalAlignment::center, 10,
                         {symbol("arrow.down.circle.fill")
                              .font(Font{TextStyle::title2})
                              .foregroundStyle(HierarchicalStyle::tint)
                              .accessibilityHidden()
                              .symbolEffect(SymbolEffect::bounce, played),
                          vstack(HorizontalAlignment::leading, 2, std::move(lines))})
                      .accessibilityElement(AccessibilityChildren::combine));
    row.push_back(spacer(0));
    if (viewState.button) {
        row.push_back(button(*viewState.button,
                             [onAction = onAction] {
                                 if (onAction) onAction(ViewAction::updateTapped);
                             })
                          .buttonStyle(ButtonStyle::bordered)
                          .controlSize(ControlSize::small));
    }
    // Built once per `body` and copied into the animator's closure, so that from one frame to the
    // next just the overlay changes.
    const Node boxed = sectionBox(hstack(VerticalAlignment::center, 10, std::move(row)));

    return keyframeAnimator(played, sweep().duration(),
                            [boxed, played](Seconds elapsed) {
                                // With no arrival yet the phase is pinned to the start, whatever
                                // elapsed time the animator passes in.
                                const double phase = played == 0 ? kSheenStart : sweep().value(elapsed);
                                return Node(boxed).overlay(view(UpdateBannerSheen{phase}));
                            })
        .help(viewState.help)
        .task(withTask(viewState.announces, TaskPriority::userInitiated,
                       [announces = viewState.announces, reduceMotion, arrivals, onAction = onAction] {
                           return announce(announces, reduceMotion, arrivals, onAction);
                       }));
}

Node updateBanner(UpdateBanner::ViewState viewState, std::function<void(UpdateBanner::ViewAction)> onAction) {
    return view(UpdateBanner{std::move(viewState), std::move(onAction)});
}

} // namespace mirelund::design
