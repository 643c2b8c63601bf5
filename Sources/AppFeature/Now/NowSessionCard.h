#pragma once

// The running session as the Now pane shows it. Both views draw the very view state the popover's running card
// draws (ActiveSessionViewState.h), so the two always say the same thing; these only lay it out for the window.
//
// `NowSessionCard`, in a section box: "Now" (with "On a break" while on one), the countdown in large rounded
// digits without a leading "00:" hour, orange on a break, then each of the next line, the caption, the
// apps warning with its "Turn on the filter" button, the cut warning and the schedule that started the session
// when present, what is blocked (always), and the offline apps under a divider. The digits roll only while the
// window appears active. Its one action is `turnOnFilterTapped`.
//
// `NowRunningView`: the card, then the extension part: the offers boxed, or the question unboxed, or nothing.
// Every press reaches `onAction` as the running view's own action, on the main queue. Neither keeps state.

#include "AppFeature/Sessions/ActiveSessionViewState.h"

#include <functional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct NowSessionCard {
    enum class ViewAction { turnOnFilterTapped };

    static constexpr std::string_view header = "Now";
    static constexpr std::string_view breakLabel = "On a break";
    static constexpr std::string_view turnOnFilterTitle = "Turn on the filter";

    ActiveSessionView::ViewState viewState;
    std::function<void(ViewAction)> onAction;

    // "00:04:59" shows as "04:59"; any other clock as it is.
    [[nodiscard]] static std::string shownClock(const std::string& clock);

    bool operator==(const NowSessionCard& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

struct NowRunningView {
    ActiveSessionView::ViewState viewState;
    std::function<void(ActiveSessionView::ViewAction)> onAction;

    bool operator==(const NowRunningView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
