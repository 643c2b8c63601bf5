/*
 * Tests how a schedule, which carries its own copy of its block lists' names, sites and apps, is
 * compared with the lists as they are saved now. ScheduleSync::link gives the verdict, relinked
 * gathers the stale schedules with their copies renewed, and merged puts those back into the full
 * set. Inputs come from syncSchedule already in step, so a case departs from agreement only
 * through the lists it passes. Two tests stand apart: one sorts run outcomes, the other counts how
 * often the store wakes an observer.
 */
#include "AppFeature/Schedules/ScheduleStore.h"
#include "AppFeature/Schedules/ScheduleSync.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "Platform/Observation/Observer.h"
#include "Platform/Testing/ManualClock.h"

#include <gtest/gtest.h>

namespace mirelund::app::sync_tests {
namespace {

using testing::makeList;
using testing::numberedApps;
using testing::numberedDomains;
using Link = ScheduleSync::Link;

// Copies names, sites and apps from the given lists, so linking against the same non-empty lists
// in the same order finds nothing to change. The tag goes into the last identifier byte, which is
// all that tells two schedules made from equal lists apart.
[[nodiscard]] Schedule syncSchedule(std::vector<Blocklist> lists, unsigned char tag = 100) {
    Schedule schedule;
    schedule.id.bytes[15] = tag;
    schedule.name = "Mornings";
    schedule.weekdays = {2};
    schedule.startMinute = 540;
    schedule.duration = 3'600;
    for (const auto& list : lists) schedule.blocklists.push_back(BlocklistRef::make(list.id, list.name));
    schedule.domains = Blocklist::unionOf(lists);
    schedule.apps = Blocklist::unionApps(lists);
    return schedule;
}

TEST(ScheduleSync, LinkGivesTheFirstVerdictThatHolds) {
    const auto social = makeList("Social", {"a.com", "b.com"}, {}, 1);
    const auto news = makeList("News", {"c.com"}, {}, 2);
    const auto empty = makeList("Empty", {}, {}, 3);
    const auto gone = makeList("Gone", {"d.com"}, {}, 4);
    const auto renamed = [&] {
        auto list = social;
        list.name = std::string(70, 'x');
        return list;
    }();
    const auto moreSites = [&] {
        auto list = social;
        list.domains.push_back("e.com");
        return list;
    }();
    const auto upperCase = makeList("Upper", {"A.com", "a.COM"}, {}, 5);

    // The expected stale verdict: references, sites and apps are rebuilt in the order of the saved
    // lists, while identifier, name, days and times stay the schedule's own.
    const auto repointed = [](Schedule schedule, std::vector<Blocklist> lists) {
        auto fresh = syncSchedule(lists);
        schedule.blocklists = fresh.blocklists;
        schedule.domains = fresh.domains;
        schedule.apps = fresh.apps;
        return Link{Link::Stale{schedule}};
    };
    const auto both = syncSchedule({news, social}); // in the schedule's own order, not the saved one
    // Some rows break two rules at once, which fixes their order: a missing list is reported
    // before an empty one, and 501 sites before 65 apps.
    const struct Case {
        const char* name;
        Schedule schedule;
        std::vector<Blocklist> lists;
        Link verdict;
    } cases[] = {
        {"in step", syncSchedule({social}), {social, news}, {Link::InStep{}}},
        {"a deleted list beats an empty one",
         syncSchedule({gone, empty}),
         {empty, social},
         {Link::Missing{{BlocklistRef::make(gone.id, "Gone")}}}},
        {"empty lists in saved order", syncSchedule({empty, social}), {social, empty}, {Link::Empty{{empty}}}},
        {"lists in another order than saved", both, {social, news}, repointed(both, {social, news})},
        {"a 70-character name is cut to 64",
         syncSchedule({social}),
         {renamed},
         repointed(syncSchedule({social}), {renamed})},
        {"a site added", syncSchedule({social}), {moreSites}, repointed(syncSchedule({social}), {moreSites})},
        {"a site's case, lower-cased once", syncSchedule({upperCase}), {upperCase}, {Link::InStep{}}},
        {"500 sites fit",
         syncSchedule({makeList("Big", numberedDomains(500), {}, 6)}),
         {makeList("Big", numberedDomains(500), {}, 6)},
         {Link::InStep{}}},
        {"501 sites",
         syncSchedule({social}),
         {makeList("Social", numberedDomains(501), numberedApps(65), 1)},
         {Link::OverLimit{Link::OverLimit::Kind::sites, 501}}},
        {"65 apps and few sites",
         syncSchedule({social}),
         {makeList("Social", {"a.com"}, numberedApps(65), 1)},
         {Link::OverLimit{Link::OverLimit::Kind::apps, 65}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScheduleSync::link(c.schedule, c.lists), c.verdict);
    }
    // Linking the result once more shows that the cut name is what gets compared. Were the 70
    // characters held against the stored 64, the schedule would be stale on every pass.
    const auto relinked =
        std::get<Link::Stale>(ScheduleSync::link(syncSchedule({social}), std::vector{renamed}).verdict).schedule;
    EXPECT_EQ(relinked.blocklists.front().name, std::string(64, 'x'));
    EXPECT_EQ(ScheduleSync::link(relinked, std::vector{renamed}), Link{Link::InStep{}});
}

TEST(ScheduleSync, AppRulesCountOncePerTeamAndBundle) {
    const std::vector<AppRule> rules{{"com.chat", "TEAMA", "Chat"},
                                     {"com.chat", "TEAMB", "Chat"},
                                     {"com.mail", std::nullopt, "Mail"},
                                     {"com.mail", std::nullopt, "Mail again"}};
    const auto list = makeList("Apps", {}, rules, 1);
    // Four rules become three: the com.chat entries differ by team, but the second com.mail entry
    // repeats both bundle and absent team, so the first one, titled Mail, stands for both.
    const auto stale = ScheduleSync::link(syncSchedule({makeList("Apps", {}, {rules[0]}, 1)}), std::vector{list});
    EXPECT_EQ(std::get<Link::Stale>(stale.verdict).schedule.apps, (std::vector<AppRule>{rules[0], rules[1], rules[2]}));
}

TEST(ScheduleSync, RelinkedKeepsOnlyStaleOnesAndMergedReplacesThemInPlace) {
    const auto social = makeList("Social", {"a.com"}, {}, 1);
    const auto edited = makeList("Social", {"a.com", "b.com"}, {}, 1);
    std::vector<Schedule> five;
    for (unsigned char tag = 1; tag <= 5; ++tag) five.push_back(syncSchedule({social}, tag));
    // Schedule 4 points at a list that isn't saved, so it is missing rather than stale and
    // relinked leaves it out both times.
    five[3] = syncSchedule({makeList("Gone", {"x.com"}, {}, 9)}, 4);

    EXPECT_TRUE(ScheduleSync::relinked(five, std::vector{social}).empty());
    const auto changes = ScheduleSync::relinked(std::vector{five[1], five[3], five[4]}, std::vector{edited});
    ASSERT_EQ(changes.size(), 2u);
    // The changes are schedules 2 and 5 at positions 0 and 1, but they belong at 1 and 4 of the
    // full set, so they have to be matched by identifier.
    const auto merged = ScheduleSync::merged(five, changes);
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[0], five[0]);
    EXPECT_EQ(merged[1], changes[0]);
    EXPECT_EQ(merged[3], five[3]);
    EXPECT_EQ(merged[4], changes[1]);
    EXPECT_EQ(ScheduleSync::merged(five, {}), five);
}

TEST(ScheduleSync, OnlyRunsThatBlockedCountAsARunBlock) {
    ScheduleSet set;
    Uuid id;
    set.history[id] = {{Date{1}, ScheduleRun::Outcome::paused, std::nullopt},
                       {Date{2}, ScheduleRun::Outcome::noFilter, std::nullopt}};
    EXPECT_FALSE(hasRunABlock(set));
    // One run that blocked is enough, even after two that did not; going without apps still counts
    // as blocking.
    set.history[id].push_back({Date{3}, ScheduleRun::Outcome::ranWithoutApps, 60.0});
    EXPECT_TRUE(hasRunABlock(set));
}

TEST(ScheduleStore, TellsObserversOnlyOfADifferentSet) {
    platform::testing::ManualClock clock;
    auto queue = clock.makeQueue("main");
    platform::ObservationScheduler scheduler(*queue);
    ScheduleStore store;
    int evaluations = 0;
    platform::Observer observer(scheduler, [&] {
        (void)store.last();
        ++evaluations;
    });
    observer.evaluate();
    ScheduleSet set;
    set.schedules.push_back(syncSchedule({makeList("Social", {"a.com"}, {}, 1)}));
    // The first and third loads differ from what the store held and raise the count to 2 and 3;
    // the repeats add nothing. Running the queue after each load lets a change be evaluated before
    // the next one arrives.
    for (const auto& next :
         {std::optional(set), std::optional(set), std::optional<ScheduleSet>(), std::optional<ScheduleSet>()}) {
        store.loaded(next);
        clock.runReady();
    }
    EXPECT_EQ(evaluations, 3) << "the first evaluation, the set, and absent again";
}

} // namespace
} // namespace mirelund::app::sync_tests
