/*
 * Checks how a ScheduleSet is validated, versioned, written to and read from JSON, given a new
 * list of schedules and extended with run history. validated and replacing hand back a new set or
 * a DaemonError, so one starting set serves several calls; record changes the set it is called on
 * and tells whether it did. The set's two maps are keyed by schedule identifier and may hold
 * entries without a schedule, which validation or replacement then drops. Where an input has two
 * faults, the expected error pins down the order of the checks.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/ScheduleSet.h"
#include "ScheduleFixtures.h"

#include <gtest/gtest.h>

namespace mirelund {
namespace {

using testing::numberedID;
using testing::validSchedule;
using Outcome = ScheduleRun::Outcome;

// Numbering starts at 1, so a count of 32 gives identifiers 1 to 32; a test can then append number
// 33 or use 40 for a schedule the set does not hold.
std::vector<Schedule> numberedSchedules(unsigned count) {
    std::vector<Schedule> schedules;
    for (unsigned n = 1; n <= count; ++n) schedules.push_back(validSchedule(n));
    return schedules;
}

// Two schedules, each with a last-fired time and one run, and the maps of a schedule that is gone.
ScheduleSet storedSet() {
    ScheduleSet set{.schemaVersion = 2, .schedules = numberedSchedules(2)};
    // Only the first schedule gets a date, so tests can tell a date that was kept from an absence
    // that was kept.
    set.schedules[0].effectiveFrom = Date{50};
    for (unsigned n = 1; n <= 3; ++n) {
        // Firing times are 100, 200 and 300 for identifiers 1 to 3, so an entry kept under the
        // wrong identifier shows up in a comparison.
        set.lastFired[numberedID(n)] = Date{100.0 * n};
        set.history[numberedID(n)] = {ScheduleRun{Date{100.0 * n}, Outcome::ran, 3'600}};
    }
    return set;
}

AppRule appNumbered(unsigned n) { return AppRule{"com.vendor.app" + std::to_string(n), "ABCDE12345", "App"}; }

TEST(ScheduleSetValidation, ChecksCountIdentifiersAndEverySchedule) {
    // 32 is the largest accepted count. The same set also has an old version number, a padded name
    // and map entries for identifier 40, so a single successful validation must show every
    // clean-up checked below.
    ScheduleSet set{.schemaVersion = 1, .schedules = numberedSchedules(32)};
    set.schedules[0].name = "  Work  ";
    set.lastFired[numberedID(40)] = Date{1};
    set.history[numberedID(40)] = {ScheduleRun{Date{1}, Outcome::paused}};
    const auto valid = set.validated();
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->schemaVersion, ScheduleSet::currentSchemaVersion);
    EXPECT_EQ(valid->schedules.front().name, "Work");
    EXPECT_TRUE(valid->lastFired.empty());
    EXPECT_TRUE(valid->history.empty());

    // Number 33 is valid in itself, so only the count can be the reason for the refusal.
    set.schedules.push_back(validSchedule(33));
    EXPECT_EQ(set.validated(), std::unexpected(DaemonError::invalidSchedule));

    // The count is tested before any schedule; then schedule by schedule, validity before the repeat.
    set.schedules.back().domains = {"not a domain"};
    // A bad domain by itself gives invalidDomain, as the last check of this test shows; getting
    // invalidSchedule here means the count ended the validation first.
    EXPECT_EQ(set.validated(), std::unexpected(DaemonError::invalidSchedule));
    // Both entries carry identifier 1 and are otherwise valid, so the repeat alone is refused.
    // Once the second one also has a bad domain the error changes, because its own check comes
    // before the comparison of identifiers.
    ScheduleSet repeated{.schedules = {validSchedule(1), validSchedule(1)}};
    EXPECT_EQ(repeated.validated(), std::unexpected(DaemonError::invalidSchedule));
    repeated.schedules[1].domains = {"not a domain"};
    EXPECT_EQ(repeated.validated(), std::unexpected(DaemonError::invalidDomain));
}

TEST(ScheduleSetSchema, LowestVersionFollowsTheNewestFeatureInUse) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one edits a
        // fresh storedSet, so no case sees the changes of another.
        void (*change)(ScheduleSet&);
        std::int64_t version;
    };
    // The highest version among the features in use wins: a second list needs 3, breaks need 4,
    // apps need 5. Breaks in one schedule and two lists in another therefore give 4. storedSet
    // says schemaVersion 2 in every case, so the answer has to come from the content and not from
    // that field.
    const Case cases[] = {
        {"empty set", [](ScheduleSet& s) { s.schedules.clear(); }, 2},
        {"one list each", [](ScheduleSet&) {}, 2},
        {"two lists",
         [](ScheduleSet& s) {
             s.schedules[1].blocklists.push_back({numberedID(77), "B"});
         },
         3},
        {"breaks and two lists",
         [](ScheduleSet& s) {
             s.schedules[0].breaks = BreakPattern::shortBreaks;
             s.schedules[1].blocklists.push_back({numberedID(77), "B"});
         },
         4},
        {"apps", [](ScheduleSet& s) { s.schedules[1].apps = {appNumbered(1)}; }, 5},
        {"a run without a filter, even of a schedule that is gone",
         [](ScheduleSet& s) {
             // No schedule has identifier 9, so the history has to be searched as a whole and not
             // by way of the schedules.
             s.history[numberedID(9)] = {ScheduleRun{Date{1}, Outcome::noFilter}};
         },
         5},
        {"a run without apps",
         [](ScheduleSet& s) {
             // Added behind a run with the outcome ran, so looking at a schedule's first run alone
             // would miss it.
             s.history[numberedID(1)].push_back({Date{2}, Outcome::ranWithoutApps});
         },
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = storedSet();
        c.change(set);
        EXPECT_EQ(set.lowestSchemaVersion(), c.version);
    }
}

TEST(ScheduleSetCoding, WritesBothMapsAsAlternatingArraysAndNeedsOnlyLastFired) {
    ScheduleSet set{.schedules = {validSchedule(1)}};
    set.lastFired[numberedID(1)] = Date{700.5};
    set.history[numberedID(1)] = {ScheduleRun{Date{700.5}, Outcome::ran, 1'800},
                                  ScheduleRun{Date{800}, Outcome::paused}};
    const auto json = encodeJson(set);
    // The map becomes a flat array of key, value, key, value and not an object. Changing this
    // shape would break the reading of sets already written.
    EXPECT_EQ(json["lastFired"].dump(), R"(["00000000-0000-0000-0000-000000000001",700.5])");
    // The paused run was built without a duration, so its key is left out and not written as null
    // or zero. The whole number 800 is written without a fraction.
    EXPECT_EQ(json["history"].dump(),
              R"(["00000000-0000-0000-0000-000000000001",)"
              R"([{"occurrence":700.5,"outcome":"ran","duration":1800},{"occurrence":800,"outcome":"paused"}]])");
    EXPECT_EQ(decodeJson<ScheduleSet>(json), set);

    // A missing history reads as empty, while a missing lastFired is an error, as the next test
    // shows. Writing the set again adds the empty array.
    const auto plain = decodeJsonText<ScheduleSet>(R"({"schemaVersion":2,"schedules":[],"lastFired":[]})");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->history.empty());
    EXPECT_EQ(encodeJsonText(*plain), R"({"schemaVersion":2,"schedules":[],"lastFired":[],"history":[]})");

    // Both spellings name the same identifier, so the two entries meet at one key and the later
    // value, 2, replaces 1. A repeated key is no decoding error.
    const auto lowerCase = decodeJsonText<ScheduleSet>(
        R"({"schemaVersion":5,"schedules":[],"lastFired":["0000000a-0000-0000-0000-000000000001",1,)"
        R"("0000000A-0000-0000-0000-000000000001",2]})");
    ASSERT_TRUE(lowerCase);
    EXPECT_EQ(lowerCase->lastFired,
              (std::map<Uuid, Date>{{*Uuid::parse("0000000A-0000-0000-0000-000000000001"), Date{2}}}));
}

TEST(ScheduleSetCoding, RefusesTheWholeSetForOneBadPart) {
    struct Case {
        const char* name;
        const char* json;
        const char* error;
    };
    // Each error ends with the path to the bad part. In history[1][0].outcome, element 0 of the
    // alternating array is the identifier, element 1 is its list of runs, and the second index
    // picks the first run in that list.
    const Case cases[] = {
        {"no lastFired", R"({"schemaVersion":5,"schedules":[]})", "missing key at lastFired"},
        {"odd lastFired",
         R"({"schemaVersion":5,"schedules":[],"lastFired":["00000000-0000-0000-0000-000000000001",1,2]})",
         "expected alternating keys and values at lastFired"},
        {"unknown outcome",
         R"({"schemaVersion":5,"schedules":[],"lastFired":[],)"
         R"("history":["00000000-0000-0000-0000-000000000001",[{"occurrence":1,"outcome":"skipped"}]]})",
         "unknown case \"skipped\" at history[1][0].outcome"},
        {"fractional version", R"({"schemaVersion":4.5,"schedules":[],"lastFired":[]})",
         "expected integer at schemaVersion"},
        {"bad schedule",
         R"({"schemaVersion":5,"schedules":[{"id":"00000000-0000-0000-0000-000000000001"}],"lastFired":[]})",
         "missing key at schedules[0].name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeJsonText<ScheduleSet>(c.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), c.error);
    }
}

TEST(ScheduleSetReplacing, KeepsTheMapsAndDateOfSchedulesThatStay) {
    const auto stored = storedSet();
    // Everything except weekdays, start minute and duration is changed. As those three decide
    // whether a schedule gets a new date, the stored date 50 has to survive all the other edits.
    auto renamed = stored.schedules[0];
    renamed.name = "Renamed";
    renamed.isEnabled = false;
    renamed.blocklists = {{numberedID(55), "Other"}, {numberedID(56), "More"}};
    renamed.domains = {"other.example"};
    renamed.breaks = BreakPattern::longBreaks;
    renamed.effectiveFrom = Date{999}; // what the application sends is never kept
    // Far from both 50 and 999, so each possible source of the resulting date would give a
    // different value.
    const Date now{10'000};

    // The argument is the complete new list: schedule 2 is not in it and is removed along with its
    // map entries, and the entries of identifier 3, which had no schedule before, go as well.
    const auto replaced = stored.replacing(std::vector{renamed}, now);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->schemaVersion, ScheduleSet::currentSchemaVersion);
    ASSERT_EQ(replaced->schedules.size(), 1u);
    EXPECT_EQ(replaced->schedules[0].effectiveFrom, Date{50});
    EXPECT_EQ(replaced->schedules[0].name, "Renamed");
    EXPECT_EQ(replaced->lastFired, (std::map<Uuid, Date>{{numberedID(1), Date{100}}}));
    EXPECT_EQ(replaced->history,
              (std::map<Uuid, std::vector<ScheduleRun>>{{numberedID(1), stored.history.at(numberedID(1))}}));

    // A schedule kept without a date keeps having none.
    EXPECT_EQ(stored.replacing(std::vector{stored.schedules[1]}, now)->schedules[0].effectiveFrom, std::nullopt);
}

TEST(ScheduleSetReplacing, DatesNewSchedulesAndChangedTimingsNow) {
    const auto stored = storedSet();
    const Date now{10'000};
    struct Case {
        const char* name;
        void (*change)(Schedule&);
    };
    // One change in timing is enough: 540 becomes 541, weekday 4 joins weekday 2, or 3,600 seconds
    // become 3,660. Identifier 12 matches no stored schedule, so it is dated too, although its
    // timing is that of schedule 1.
    const Case cases[] = {
        {"start minute", [](Schedule& s) { s.startMinute += 1; }},
        {"weekdays", [](Schedule& s) { s.weekdays.insert(4); }},
        {"duration", [](Schedule& s) { s.duration += 60; }},
        {"new schedule", [](Schedule& s) { s.id = numberedID(12); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = stored.schedules[0];
        // Neither this date nor the stored 50 may come back.
        schedule.effectiveFrom = Date{999};
        c.change(schedule);
        EXPECT_EQ(stored.replacing(std::vector{schedule}, now)->schedules[0].effectiveFrom, now);
    }
}

TEST(ScheduleSetReplacing, ChecksOnlyNewOrChangedBreakPatterns) {
    auto stored = storedSet();
    stored.schedules[0].breaks = BreakPattern{1'530, 90}; // saved under older rules
    struct Case {
        const char* name;
        BreakPattern pattern;
        bool accepted;
    };
    // Each pair is blocking time, then rest, in seconds. Among the refused ones, 3,660 is a minute
    // over the hour, 600 with 1,200 rests longer than it blocks, and 1,530 is 25.5 minutes. The
    // last pair would be refused as a new value but equals what is stored for this schedule, so it
    // passes.
    const Case cases[] = {
        {"25 and 5 minutes", {1'500, 300}, true},
        {"rest of 90 s", {1'500, 90}, false},
        {"rest above an hour", {7'200, 3'660}, false},
        {"rest longer than blocking", {600, 1'200}, false},
        {"blocking not in whole minutes", {1'530, 300}, false},
        {"blocking under a minute", {30, 30}, false},
        {"unchanged though out of bounds", {1'530, 90}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto schedule = stored.schedules[0];
        schedule.breaks = c.pattern;
        const auto replaced = stored.replacing(std::vector{schedule}, Date{1});
        if (c.accepted) EXPECT_TRUE(replaced);
        else EXPECT_EQ(replaced, std::unexpected(DaemonError::invalidSchedule));
    }
    // The exemption belongs to the stored schedule and not to the pattern: identifier 20 has
    // nothing stored, so the pair that was just accepted is refused here.
    auto added = validSchedule(20);
    added.breaks = BreakPattern{1'530, 90};
    EXPECT_EQ(stored.replacing(std::vector{added}, Date{1}), std::unexpected(DaemonError::invalidSchedule));
}

TEST(ScheduleSetReplacing, ChecksOnlyNewOrChangedAppListsInFull) {
    auto stored = storedSet();
    const AppRule own{"com.example.mirelund.keeper", "ABCDE12345", "Keeper"};
    stored.schedules[0].apps = {own};
    // Only the name differs, so the stored app list passes without the full check.
    auto unchanged = stored.schedules[0];
    unchanged.name = "Still own";
    EXPECT_TRUE(stored.replacing(std::vector{unchanged}, Date{1}));

    // Schedule 2 has no apps stored, so the same rule counts as a change here and is refused.
    auto withOwn = stored.schedules[1];
    withOwn.apps = {own};
    EXPECT_EQ(stored.replacing(std::vector{withOwn}, Date{1}), std::unexpected(DaemonError::invalidApp));

    auto sixtyFive = stored.schedules[1];
    // Counting from 0 to 64 gives 65 different apps, one over the limit.
    for (unsigned n = 0; n < 65; ++n) sixtyFive.apps.push_back(appNumbered(n));
    EXPECT_EQ(stored.replacing(std::vector{sixtyFive}, Date{1}), std::unexpected(DaemonError::tooManyApps));
    // Repeats are dropped by the schedule's own validation before they could count.
    sixtyFive.apps.back() = sixtyFive.apps.front();
    // 65 entries with one repeat leave 64. Taking the count on the list as sent would refuse this
    // schedule.
    const auto replaced = stored.replacing(std::vector{sixtyFive}, Date{1});
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->schedules[0].apps.size(), 64u);

    // Schedule by schedule: the first schedule's apps fail before the second's breaks are looked at, and
    // within one schedule the breaks before the apps.
    auto badBreaks = stored.schedules[0];
    // This pattern is refused when it stands alone, so the error that comes back tells which check
    // was reached first.
    badBreaks.breaks = BreakPattern{1'500, 90};
    EXPECT_EQ(stored.replacing(std::vector{withOwn, badBreaks}, Date{1}), std::unexpected(DaemonError::invalidApp));
    withOwn.breaks = BreakPattern{1'500, 90};
    EXPECT_EQ(stored.replacing(std::vector{withOwn}, Date{1}), std::unexpected(DaemonError::invalidSchedule));
}

TEST(ScheduleSetHistory, ALaterOutcomeOfTheSameOccurrenceReplacesOnlyWhenItSaysMore) {
    ScheduleSet set;
    const auto id = numberedID(1);
    const Date occurrence{1'000};
    struct Recording {
        const char* name;
        Outcome outcome;
        bool changed;
        Outcome last;
    };
    // The rows run in order on one set, so each meets what the previous one left. ran and
    // ranWithoutApps replace each other, paused does not replace a run that took place, and
    // repeating the outcome changes nothing.
    const Recording steps[] = {
        {"first run", Outcome::ran, true, Outcome::ran},
        {"ran again", Outcome::ran, false, Outcome::ran},
        {"filter did not confirm", Outcome::ranWithoutApps, true, Outcome::ranWithoutApps},
        {"filter confirmed", Outcome::ran, true, Outcome::ran},
        {"paused afterwards", Outcome::paused, false, Outcome::ran},
        {"without apps again", Outcome::ranWithoutApps, true, Outcome::ranWithoutApps},
        {"without apps once more", Outcome::ranWithoutApps, false, Outcome::ranWithoutApps},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(set.record(ScheduleRun{occurrence, step.outcome, 60}, id), step.changed);
        // A size of 1 after every step shows that the run is replaced in place and not added a
        // second time.
        ASSERT_EQ(set.history[id].size(), 1u);
        EXPECT_EQ(set.lastRun(id)->outcome, step.last);
    }
    // The replacement takes the whole new run.
    EXPECT_TRUE(set.record(ScheduleRun{occurrence, Outcome::ran, 30}, id));
    // The steps ended on ranWithoutApps, so ran replaces it, and the duration becomes 30 instead
    // of staying at 60.
    EXPECT_EQ(set.lastRun(id), (ScheduleRun{occurrence, Outcome::ran, 30}));

    // The opposite order: a paused run gives way once the same occurrence did run.
    auto skipped = ScheduleSet{};
    EXPECT_TRUE(skipped.record(ScheduleRun{occurrence, Outcome::paused}, id));
    EXPECT_TRUE(skipped.record(ScheduleRun{occurrence, Outcome::ran, 60}, id));
    EXPECT_EQ(skipped.history[id].size(), 1u);
}

TEST(ScheduleSetHistory, KeepsTheLatestFiveRunsInRecordingOrder) {
    ScheduleSet set{.schedules = {validSchedule(1)}};
    const auto id = numberedID(1);
    EXPECT_EQ(set.lastRun(id), std::nullopt);
    // 500 is recorded first without being the earliest occurrence. The sixth run pushes out 500
    // and not 100, so the limit goes by the order of recording and not by date.
    const double occurrences[] = {500, 100, 200, 300, 400, 600};
    for (const double at : occurrences) EXPECT_TRUE(set.record(ScheduleRun{Date{at}, Outcome::sessionRunning}, id));
    std::vector<ScheduleRun> expected;
    for (const double at : {100.0, 200.0, 300.0, 400.0, 600.0}) expected.push_back({Date{at}, Outcome::sessionRunning});
    EXPECT_EQ(set.history[id], expected);
    EXPECT_EQ(set.lastRun(id), expected.back());

    // Runs of an unknown schedule are kept until the next validation; they never make the set non-empty.
    ScheduleSet empty;
    EXPECT_TRUE(empty.record(ScheduleRun{Date{1}, Outcome::paused}, numberedID(9)));
    empty.lastFired[numberedID(9)] = Date{1};
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(set.isEmpty());
    // A set without schedules is valid, and validating it removes the run of identifier 9.
    EXPECT_TRUE(empty.validated()->history.empty());
}

} // namespace
} // namespace mirelund
