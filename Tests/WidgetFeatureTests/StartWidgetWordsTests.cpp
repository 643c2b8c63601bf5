/*
 * Pins the exact text of the widget's words: lengths, joined list names, button titles and end
 * times. Each call gets its locale, and its calendar where a time is shown, as arguments, so the
 * results don't hang on the machine's own settings. Expected strings are compared whole, down to
 * the kind of space used.
 */
#include "WidgetFeature/StartWidgetWords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelund::widget {
namespace {

// 2026-01-16 02:30:00 UTC: 21:30 in New York, 02:30 in London.
const Date kEvening = Date::fromUnixSeconds(1'768'530'600);

TEST(StartWidgetWords, LengthsAreWholeHoursAndMinutesInTheLocalesShortUnits) {
    struct Case {
        double seconds;
        const char* locale;
        const char* text;
    };
    // The limit of a minute is tested before rounding: 59 seconds would round to 1 minute but
    // still read "less than a minute". From 60 on, minutes are rounded first and split into hours
    // after, so 3'599 becomes 60 minutes and then "1 hr", not "60 min". Hours never turn into
    // days.
    const Case cases[] = {
        {30, "en_US", "less than a minute"},
        {59, "en_US", "less than a minute"},
        {60, "en_US", "1 min"},
        {89, "en_US", "1 min"},
        {90, "en_US", "2 min"}, // a half to the even neighbour
        {150, "en_US", "2 min"},
        {1'500, "en_US", "25 min"},
        {3'599, "en_US", "1 hr"}, // 60 minutes carry into the hour
        {3'600, "en_US", "1 hr"},
        {5'400, "en_US", "1 hr, 30 min"},
        {86'400, "en_US", "24 hr"},
        {90'000, "en_US", "25 hr"},
        {5'400, "de_DE", "1 Std., 30 Min."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(StartWidgetWords::length(c.seconds, c.locale), c.text);
    }
    // NaN fails every ordered comparison, so a plain "below 60" test would let it through to the
    // rounding.
    EXPECT_EQ(StartWidgetWords::length(std::nan(""), "en_US"), "less than a minute");
    EXPECT_EQ(StartWidgetWords::length(-5, "en_US"), "less than a minute");
}

TEST(StartWidgetWords, ComposesTheFacesTextsByteForByte) {
    const std::vector<std::string> socialNews{"Social", "News"};
    const std::vector<std::string> work{"Work"};
    const auto newYork = *Calendar::inZone("America/New_York");
    const auto london = *Calendar::inZone("Europe/London");
    EXPECT_EQ(StartWidgetWords::name(socialNews), "Social + News");
    EXPECT_EQ(StartWidgetWords::listNames(socialNews), "Social, News");
    EXPECT_EQ(StartWidgetWords::name(work), "Work");
    EXPECT_EQ(StartWidgetWords::name({}), "");
    // Names are joined as given: not trimmed, sorted or freed of duplicates.
    EXPECT_EQ(StartWidgetWords::listNames(std::vector<std::string>{" b ", "a", "a"}), " b , a, a");
    EXPECT_EQ(StartWidgetWords::startTitle(3'600, "en_US"), "Start \u00B7 1 hr");
    EXPECT_EQ(StartWidgetWords::startTitle(5'400, "en_US"), "Start \u00B7 1 hr, 30 min");
    EXPECT_EQ(StartWidgetWords::question("Social + News", 3'600, "en_US"), "1 hr \u00B7 Social + News");
    EXPECT_EQ(StartWidgetWords::question("Work", 1'500, "en_US"), "25 min \u00B7 Work");
    // The space before PM is U+202F, a narrow no-break space; an ordinary space would not match.
    EXPECT_EQ(StartWidgetWords::ends(kEvening, newYork, "en_US"), "Ends at 9:30\u202FPM");
    // 34'200 seconds are nine and a half hours, which takes 02:30 to 12:00.
    EXPECT_EQ(StartWidgetWords::scheduled(kEvening + 34'200, london, "en_GB"), "Scheduled until 12:00");
    // The calendar's zone decides, not the process's.
    EXPECT_EQ(StartWidgetWords::ends(kEvening, london, "en_GB"), "Ends at 02:30");
    // Fixed words stay English in any locale; lengths and times follow it.
    EXPECT_EQ(StartWidgetWords::emptyTitle, "No block yet");
    EXPECT_EQ(StartWidgetWords::ends(kEvening, london, "de_DE"), "Ends at 02:30");
}

} // namespace
} // namespace mirelund::widget
