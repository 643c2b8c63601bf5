#pragma once

// The band at the top of the popover's set-up page that tells what the schedules do next: one line naming the
// next start, a highlighted card counting the minutes down in the last quarter hour before it, a warning when
// the schedules cannot be read, or nothing. `ScheduleFetch` is where the popover's read of the daemon's schedules
// stands. Pure values and a view that holds nothing.

#include "AppFeature/Schedules/UpcomingSchedule.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/ScheduleSet.h"
#include "Platform/Ui/View.h"

#include <string>
#include <variant>

namespace mirelund::app {

struct ScheduleFetch {
    enum class Kind { notAsked, checking, loaded, unavailable };

    Kind kind = Kind::notAsked;
    Date since;                     // of `checking`: when the read began
    std::optional<ScheduleSet> set; // of `loaded`
    bool quarantined = false;       // of `loaded`: the daemon set its unreadable schedules file aside

    [[nodiscard]] static ScheduleFetch checking(Date since) { return {Kind::checking, since, std::nullopt, false}; }
    [[nodiscard]] static ScheduleFetch loaded(ScheduleSet set, bool quarantined) {
        return {Kind::loaded, {}, std::move(set), quarantined};
    }
    [[nodiscard]] static ScheduleFetch unavailable() { return {Kind::unavailable}; }

    bool operator==(const ScheduleFetch&) const = default;
};

struct UpcomingBandView {
    struct Line {
        std::string text;
        std::string symbol;
        bool operator==(const Line&) const = default;
    };
    struct Imminent {
        std::string headline;
        std::string detail;
        std::string window;
        std::string rule;
        bool operator==(const Imminent&) const = default;
    };
    struct Hidden {
        bool operator==(const Hidden&) const = default;
    };
    using ViewState = std::variant<Line, Imminent, Hidden>;

    [[nodiscard]] static ViewState make(const UpcomingSchedule& upcoming, Date now, const Calendar& calendar,
                                        std::string_view locale);

    ViewState viewState;

    bool operator==(const UpcomingBandView&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
