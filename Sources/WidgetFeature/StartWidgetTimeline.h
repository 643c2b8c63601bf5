#pragma once

// Turns what the start widget knows at one instant (the snapshot the application writes, the press record the
// two presses write, and the time) into the faces it shows from then on: one entry at every moment within the
// next day at which the face can change, the first at `now` and the last at `now + horizon`. Pure.
//
// A notice or armed press counts only if it is live at `now`, and then shapes the faces for `questionLength`
// from `now`, whatever its own `until`; a later change of the records comes as a new timeline.

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/WidgetPress.h"
#include "MirelundCore/WidgetSnapshot.h"
#include "WidgetFeature/StartWidgetFace.h"

#include <optional>
#include <string_view>
#include <vector>

namespace mirelund::widget::StartWidgetTimeline {

inline constexpr double questionLength = 5;
inline constexpr double horizon = 86'400;

struct Entry {
    Date date;
    StartWidgetFace face;

    bool operator==(const Entry&) const = default;
};

struct Question {
    std::optional<WidgetPress::Armed> armed;
    std::optional<WidgetPress::Notice> notice;
    Date ends;

    [[nodiscard]] static Question of(const WidgetPress& press, Date now);
    [[nodiscard]] bool isAsked() const { return armed || notice; }

    bool operator==(const Question&) const = default;
};

// Strictly ascending; at least now and now + horizon, at most four plus two per window.
[[nodiscard]] std::vector<Date> moments(const WidgetSnapshot& snapshot, const Question& question, Date now);
[[nodiscard]] std::vector<Entry> entries(const WidgetSnapshot& snapshot, const WidgetPress& press, Date now,
                                         const Calendar& calendar, std::string_view locale);
[[nodiscard]] StartWidgetFace::Ready ready(const WidgetSetup& setup, std::string_view locale);

} // namespace mirelund::widget::StartWidgetTimeline
