/*
 * Checks how schedules become weekly warnings five minutes before a window opens, how their text
 * is built, and how their identifiers are told from others. A plan entry joins the schedule's
 * identifier and its own weekday with the weekday and clock time at which the warning fires, and
 * the two weekdays can differ. Recognition works on the identifier text alone, with no schedule at
 * hand.
 */
#include "AppFeature/Schedules/ScheduleNotificationPlan.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"

#include <gtest/gtest.h>

namespace mirelund::app::plan_tests {
namespace {

const Uuid kPlanID = *Uuid::parse("0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C");
// Kept as text too, because warning identifiers are compared as strings and start with the
// upper-case form.
const std::string kPlanIDText = "0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C";

[[nodiscard]] Schedule planSchedule(std::set<int> weekdays, int startMinute, double duration = 7'200) {
    Schedule s;
    s.id = kPlanID;
    s.name = "Deep work";
    s.weekdays = std::move(weekdays);
    s.startMinute = startMinute;
    s.duration = duration;
    s.blocklists = {BlocklistRef::make(Uuid{}, "Social")};
    s.domains = testing::numberedDomains(12);
    return s;
}

// The warning time is the start less 5 minutes: 540 gives 535, or 08:55. A start of 3 gives -2,
// which wraps to 1,438, or 23:58, on the day before, so day 1 fires on day 7 but keeps the suffix
// -1. A start of 5 gives 00:00 and stays on its day.
TEST(ScheduleNotificationPlan, WarnsFiveMinutesAheadUnderTheSchedulesOwnWeekday) {
    const std::string body = "Scheduled 09:00\u201311:00 \u00B7 12 sites from \u201CSocial\u201D";
    const struct Case {
        const char* name;
        Schedule schedule;
        std::vector<PlannedNotification> plan;
    } cases[] = {
        {"Monday and Wednesday at 09:00",
         planSchedule({4, 2}, 540),
         {{kPlanIDText + "-2", 2, 8, 55, "Deep work", body}, {kPlanIDText + "-4", 4, 8, 55, "Deep work", body}}},
        {"00:03 moves to the day before, Sunday to Saturday",
         planSchedule({1, 2}, 3),
         {{kPlanIDText + "-1", 7, 23, 58, "Deep work",
           "Scheduled 00:03\u201302:03 \u00B7 12 sites from \u201CSocial\u201D"},
          {kPlanIDText + "-2", 1, 23, 58, "Deep work",
           "Scheduled 00:03\u201302:03 \u00B7 12 sites from \u201CSocial\u201D"}}},
        {"exactly 00:05",
         planSchedule({3}, 5),
         {{kPlanIDText + "-3", 3, 0, 0, "Deep work",
           "Scheduled 00:05\u201302:05 \u00B7 12 sites from \u201CSocial\u201D"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScheduleNotificationPlan::notifications(std::vector{c.schedule}), c.plan);
    }
    auto paused = planSchedule({2}, 540);
    paused.isEnabled = false;
    EXPECT_TRUE(ScheduleNotificationPlan::notifications(std::vector{paused}).empty());
    EXPECT_TRUE(ScheduleNotificationPlan::notifications({}).empty());
}

TEST(ScheduleNotificationPlan, BodyCountsSitesAndAppsAndQuotesTheLists) {
    // The 5,430 s are 90.5 minutes; the half minute is dropped, so a 07:30 start ends at 09:00.
    auto oneApp = planSchedule({2}, 450, 5'430);
    oneApp.domains.clear();
    oneApp.apps = testing::numberedApps(1);
    // Two names are spelled out and the other two become "2 more".
    oneApp.blocklists = {BlocklistRef::make(Uuid{}, "A"), BlocklistRef::make(Uuid{}, "B"),
                         BlocklistRef::make(Uuid{}, "C"), BlocklistRef::make(Uuid{}, "D")};
    EXPECT_EQ(ScheduleNotificationPlan::body(oneApp), "Scheduled 07:30\u201309:00 \u00B7 1 app from \u201C"
                                                      "A\u201D + \u201C"
                                                      "B\u201D + 2 more");
    // 1,380 + 120 minutes is 1,500, which wraps to 60, or 01:00.
    EXPECT_EQ(windowDescription(planSchedule({2}, 1'380)), "23:00\u201301:00");
}

// An identifier passes with a UUID, a hyphen and a day from 1 to 7. A valid UUID is not enough, as
// other notifications carry one behind a prefix.
TEST(ScheduleNotificationPlan, RecognisesOnlyWarningIdentifiers) {
    const struct Case {
        std::string id;
        bool isWarning;
    } cases[] = {
        {kPlanIDText + "-1", true},
        {kPlanIDText + "-7", true},
        {"b2c4d6e8-0a1b-4c3d-8e5f-7a9b1c3d5e7f-3", true}, // a deleted schedule's, in lower case
        {kPlanIDText + "-0", false},
        {kPlanIDText + "-8", false},
        {kPlanIDText + "-", false},
        {kPlanIDText + "-x", false},
        {"not-a-uuid-2", false},
        {"lastcall." + kPlanIDText + ".1765000000", false},
        {"session-end." + kPlanIDText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ScheduleNotificationPlan::isWarning(c.id), c.isWarning);
    }
}

} // namespace
} // namespace mirelund::app::plan_tests
