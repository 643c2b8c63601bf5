#pragma once

// Feeds the start widget: reads both widget records afresh on every call and hands the timeline's entries on
// unchanged, with a reload once the last entry's date has passed. It keeps nothing between calls and never
// fails: without the app group, or with a file missing or unreadable, it works from the empty records.

#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/WidgetStore.h"
#include "WidgetFeature/StartWidgetTimeline.h"

#include <optional>
#include <string_view>
#include <vector>

namespace mirelund::widget {

using StartWidgetEntry = StartWidgetTimeline::Entry;

struct StartWidgetProvider {
    enum class ReloadPolicy { atEnd };
    struct Timeline {
        std::vector<StartWidgetEntry> entries;
        ReloadPolicy policy = ReloadPolicy::atEnd;

        bool operator==(const Timeline&) const = default;
    };

    // The ready sample, dated now.
    [[nodiscard]] static StartWidgetEntry placeholder(Date now);
    // The first entry for now; the placeholder in the gallery (a preview).
    [[nodiscard]] static StartWidgetEntry snapshot(const std::optional<WidgetStore>& store, bool isPreview, Date now,
                                                   const Calendar& calendar, std::string_view locale);
    [[nodiscard]] static Timeline timeline(const std::optional<WidgetStore>& store, Date now, const Calendar& calendar,
                                           std::string_view locale);
};

} // namespace mirelund::widget
