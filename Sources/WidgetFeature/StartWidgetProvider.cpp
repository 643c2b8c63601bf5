/*
 * Turns the stored widget records into timeline entries. Both the snapshot and the timeline go
 * through entriesAt, so the two agree for the same records, date, calendar and locale.
 */
#include "WidgetFeature/StartWidgetProvider.h"

namespace mirelund::widget {

namespace {

[[nodiscard]] std::vector<StartWidgetEntry> entriesAt(const std::optional<WidgetStore>& store, Date now,
                                                      const Calendar& calendar, std::string_view locale) {
    const auto snapshot = store ? store->snapshot() : WidgetSnapshot::empty;
    const auto press = store ? store->press() : WidgetPress::empty;
    return StartWidgetTimeline::entries(snapshot, press, now, calendar, locale);
}

} // namespace

StartWidgetEntry StartWidgetProvider::placeholder(Date now) {
    // Relies on the ready sample being first in the list. The entry carries the date of this call
    // even though the samples are built only once.
    return {now, StartWidgetFace::samples(now).front().second};
}

StartWidgetEntry StartWidgetProvider::snapshot(const std::optional<WidgetStore>& store, bool isPreview, Date now,
                                               const Calendar& calendar, std::string_view locale) {
    // A preview returns before the store is touched, so real data never shows in it.
    if (isPreview) return placeholder(now);
    auto entries = entriesAt(store, now, calendar, locale);
    // Guards front(), which is undefined on an empty vector.
    if (entries.empty()) return placeholder(now);
    return std::move(entries.front());
}

StartWidgetProvider::Timeline StartWidgetProvider::timeline(const std::optional<WidgetStore>& store, Date now,
                                                            const Calendar& calendar, std::string_view locale) {
    return {entriesAt(store, now, calendar, locale)};
}

} // namespace mirelund::widget
