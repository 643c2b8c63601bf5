#pragma once

// The Now pane's box of the next scheduled blocks: at most five rows, earliest first, each with the schedule's
// name, the day and time of its next start, and the lists it blocks. The state is a pure function of the
// schedules held, whether they are known to be unreadable, the time and two calendars (the one schedules are
// reckoned in, and the reader's, in which the day word and the time of day are written). The view draws one
// state and reports only a press of "Add a schedule", on the main queue.
//
// Day words: "Today" and "Tomorrow" are fixed; any other day, or one the calendar cannot count to, is the
// weekday's full name in the locale. A start exactly at `now` is not listed: the schedule's following one is.

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/Schedule.h"
#include "MirelundCore/Uuid.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirelund::platform::ui {
struct Node;
class ViewContext;
} // namespace mirelund::platform::ui

namespace mirelund::app {

struct ComingUpView {
    struct Row {
        Uuid id;
        std::string name;
        std::string when;
        std::string lists;

        bool operator==(const Row&) const = default;
    };

    struct ViewState {
        struct Rows {
            std::vector<Row> rows;
            bool operator==(const Rows&) const = default;
        };
        struct Checking {
            bool operator==(const Checking&) const = default;
        };
        struct Unavailable {
            bool operator==(const Unavailable&) const = default;
        };
        struct Empty {
            bool operator==(const Empty&) const = default;
        };
        using Content = std::variant<Rows, Checking, Unavailable, Empty>;

        static constexpr std::size_t maximumRows = 5;

        Content content = Checking{};

        ViewState() = default;
        explicit ViewState(Content content) : content(std::move(content)) {}
        // `schedules` absent: nothing has been read, so `isUnavailable` decides between checking and
        // unavailable; once a list is given, even an empty one, `isUnavailable` is not looked at.
        ViewState(const std::optional<std::vector<Schedule>>& schedules, bool isUnavailable, Date now,
                  const Calendar& scheduleCalendar, const Calendar& readerCalendar, std::string_view locale);

        // "Today", "Tomorrow", or the weekday's full name in `locale`, of `occurrence` as seen from `now`.
        [[nodiscard]] static std::string day(Date occurrence, Date now, const Calendar& calendar,
                                             std::string_view locale);

        bool operator==(const ViewState&) const = default;
    };

    enum class ViewAction { addScheduleTapped };

    static constexpr std::string_view title = "Coming up";
    static constexpr std::string_view emptyLine = "No schedules yet";
    static constexpr std::string_view addTitle = "Add a schedule";
    static constexpr std::string_view unavailableLine = "Your schedules can't be read right now.";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const ComingUpView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
