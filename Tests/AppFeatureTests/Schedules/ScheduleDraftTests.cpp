/*
 * Pins down how a schedule being edited is checked, described and turned into a stored schedule.
 * Validation sees just the draft's own fields, so a draft can pass it and still yield no schedule
 * once its chosen identifiers are matched against the lists handed to schedule(). Clock times and
 * weekday symbols go through a calendar passed in by the caller, here one in a fixed zone. Drafts
 * are built afresh inside the tests, so no state passes between them.
 */
#include "AppFeature/Schedules/ScheduleDraft.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"
#include "MirelundCore/Calendar/Calendar.h"

#include <gtest/gtest.h>

namespace mirelund::app::draft_tests {
namespace {

using testing::makeList;
using testing::numberedApps;
using testing::numberedDomains;

// A fixed zone keeps the expected clock times the same on every machine. It names no locale, which
// the last test needs for the en_US_POSIX fallback.
const Calendar kDraftBerlin = *Calendar::inZone("Europe/Berlin");

// Gives the identifier makeList assigns for the same tag, which is how draftListID(1) finds the
// "Social" list made with tag 1.
[[nodiscard]] Uuid draftListID(unsigned char tag) {
    Uuid id;
    id.bytes[15] = tag;
    return id;
}

// Days, start and length stay at their defaults, Monday to Friday from 09:00 for two hours, so a
// message comes from the field a test changed.
[[nodiscard]] ScheduleDraft validDraft() {
    ScheduleDraft draft;
    draft.name = "Mornings";
    draft.blocklistIDs = {draftListID(1)};
    return draft;
}

// Each case edits a valid draft and names the message expected. The name limit counts characters
// after trimming: 63 letters plus a two-byte é pass as 64, though they take 65 bytes.
TEST(ScheduleDraft, ValidationGivesTheFirstRuleBrokenInOrder) {
    const std::string window2 =
        "A window has to be at least 2 minutes \u2014 anything shorter can be over before Mirelund checks it.";
    const struct Case {
        const char* name;
        std::function<void(ScheduleDraft&)> change;
        std::optional<std::string> message;
    } cases[] = {
        {"valid", [](auto&) {}, std::nullopt},
        {"blank name", [](auto& d) { d.name = " \n\t "; }, "Give the schedule a name."},
        {"64 characters after trimming", [](auto& d) { d.name = "  " + std::string(63, 'a') + "\u00E9\n"; },
         std::nullopt},
        {"65 characters", [](auto& d) { d.name = std::string(65, 'a'); }, "That name is longer than 64 characters."},
        {"no day and no list: the day first",
         [](auto& d) {
             // Two rules are broken at once here, which shows that the day rule is checked before
             // the list rule.
             d.weekdays.clear();
             d.blocklistIDs.clear();
         },
         "Pick at least one day, or it will never run."},
        {"no list", [](auto& d) { d.blocklistIDs.clear(); }, "Pick at least one list to block."},
        {"64 lists",
         [](auto& d) {
             // Tag 1 is already in the valid draft and the set ignores it the second time, so the
             // draft holds exactly 64 lists, not 65.
             for (unsigned char tag = 1; tag <= 64; ++tag) d.blocklistIDs.insert(draftListID(tag));
         },
         std::nullopt},
        {"65 lists",
         [](auto& d) {
             for (unsigned char tag = 1; tag <= 65; ++tag) d.blocklistIDs.insert(draftListID(tag));
         },
         "A schedule can block at most 64 lists."},
        {"0 s", [](auto& d) { d.duration = 0; },
         "An end time the same as the start reads as either nothing or a whole day \u2014 pick one."},
        {"79 s", [](auto& d) { d.duration = 79; }, window2},
        {"80 s", [](auto& d) { d.duration = 80; }, std::nullopt},
        {"86,400 s", [](auto& d) { d.duration = 86'400; }, std::nullopt},
        {"86,401 s", [](auto& d) { d.duration = 86'401; }, "A window can be at most 24 hours."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = validDraft();
        c.change(draft);
        EXPECT_EQ(draft.validationMessage(), c.message);
    }
}

TEST(ScheduleDraft, BecomesTheScheduleOfItsExistingListsInSavedOrder) {
    const auto social = makeList("Social", {"Twitter.com", "reddit.com"}, numberedApps(1), 1);
    const auto news = makeList("News", {"reddit.com", "news.example"}, {}, 2);
    auto draft = validDraft();
    draft.name = "  Deep work \n";
    draft.blocklistIDs = {draftListID(2), draftListID(1), draftListID(9)}; // the third was deleted since
    draft.breaks = BreakPattern::shortBreaks;

    // The lists are passed as News then Social, against the order of their identifiers, so the
    // result shows the saved order and not the set's.
    const auto schedule = draft.schedule(std::vector{news, social});
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->name, "Deep work");
    EXPECT_EQ(schedule->blocklists,
              (std::vector{BlocklistRef::make(draftListID(2), "News"), BlocklistRef::make(draftListID(1), "Social")}));
    // Domains are lower-cased and merged in list order: News gives reddit.com and news.example,
    // then Social adds twitter.com, and its reddit.com is dropped as a repeat.
    EXPECT_EQ(schedule->domains, (std::vector<std::string>{"reddit.com", "news.example", "twitter.com"}));
    EXPECT_EQ(schedule->apps, numberedApps(1));
    EXPECT_EQ(schedule->breaks, BreakPattern::shortBreaks);
    EXPECT_EQ(schedule->effectiveFrom, std::nullopt);
    // Days count from 1 for Sunday, so the default 2 to 6 is Monday to Friday.
    EXPECT_EQ(schedule->weekdays, (std::set<int>{2, 3, 4, 5, 6}));

    // A new draft gets a fresh identifier each time; a stored schedule's draft keeps its own.
    EXPECT_NE(draft.schedule(std::vector{social})->id, schedule->id);
    // A draft made from a schedule takes its lists from the stored references, so the deleted
    // ninth identifier does not come back.
    const ScheduleDraft again(*schedule);
    EXPECT_EQ(again.schedule(std::vector{news, social})->id, schedule->id);
    EXPECT_EQ(again.blocklistIDs, (std::set<Uuid>{draftListID(1), draftListID(2)}));
}

// Validation passes here, as it cannot see the lists, and schedule() must refuse by itself: with
// no list found, with nothing to block, and with 501 domains.
TEST(ScheduleDraft, GivesNoScheduleWhenItsListsAreGoneOrCannotBeBlocked) {
    auto draft = validDraft();
    EXPECT_EQ(draft.validationMessage(), std::nullopt);
    EXPECT_EQ(draft.schedule({}), std::nullopt) << "every chosen list deleted";
    EXPECT_EQ(draft.schedule(std::vector{makeList("Empty", {}, {}, 1)}), std::nullopt);
    EXPECT_EQ(draft.schedule(std::vector{makeList("Huge", numberedDomains(501), {}, 1)}), std::nullopt);
    // The list is fine this time, so the empty result comes from the name: schedule() applies the
    // draft's own rules too.
    draft.name.clear();
    EXPECT_EQ(draft.schedule(std::vector{makeList("Social", {"a.com"}, {}, 1)}), std::nullopt);
}

TEST(ScheduleDraft, DropsABreakPatternThatDoesNotFitTheWindow) {
    auto draft = validDraft();
    // In a 30-minute window the long pattern costs the schedule its breaks but does not stop it
    // from being made.
    draft.duration = 1'800;
    draft.breaks = BreakPattern::longBreaks;
    const auto schedule = draft.schedule(std::vector{makeList("Social", {"a.com"}, {}, 1)});
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->breaks, std::nullopt);
}

// An earlier end wraps past midnight: start 1,320 and end 360 differ by -960 minutes, plus 1,440
// is 480, or 28,800 s. An equal end gives 0 and not a full day.
TEST(ScheduleDraft, ClockTimesKeepTheLengthAndReadAnEarlierEndAsTheNextDay) {
    // Times are compared on one reference day. An overnight end is given on that day as well, so
    // the length has to tell that it falls on the next.
    const auto at = [](int hour, int minute) { return *kDraftBerlin.date(CalendarDay{2000, 1, 1}, hour, minute); };
    const struct Case {
        const char* name;
        int start;
        double duration;
        std::function<void(ScheduleDraft&)> pick;
        int startMinute;
        double length;
        Date end;
    } cases[] = {
        {"end equal to start", 540, 7'200, [&](auto& d) { d.setEndTime(at(9, 0), kDraftBerlin); }, 540, 0, at(9, 0)},
        {"overnight", 1'320, 7'200, [&](auto& d) { d.setEndTime(at(6, 0), kDraftBerlin); }, 1'320, 28'800, at(6, 0)},
        {"longest through the end", 0, 86'340, [](auto&) {}, 0, 86'340, at(23, 59)},
        {"a whole day shows the start as the end", 600, 86'400, [](auto&) {}, 600, 86'400, at(10, 0)},
        {"moving the start moves the end", 540, 7'200, [&](auto& d) { d.setStartTime(at(10, 0), kDraftBerlin); }, 600,
         7'200, at(12, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleDraft draft;
        // Set directly, as picking an end equal to the start gives 0 and could not produce the
        // 86,400 s case.
        draft.startMinute = c.start;
        draft.duration = c.duration;
        c.pick(draft);
        EXPECT_EQ(draft.startMinute, c.startMinute);
        EXPECT_EQ(draft.duration, c.length);
        EXPECT_EQ(draft.endTime(kDraftBerlin), c.end);
        EXPECT_EQ(draft.startTime(kDraftBerlin), at(c.startMinute / 60, c.startMinute % 60));
    }
}

TEST(ScheduleDraft, TotalLineAndWeekdaySymbols) {
    auto draft = validDraft();
    draft.blocklistIDs = {draftListID(1), draftListID(2)};
    const auto social = makeList("Social", numberedDomains(8), {}, 1);
    auto newsDomains = numberedDomains(4, ".news");
    newsDomains.push_back("SITE0.example.com"); // the same site as one of Social's
    const auto news = makeList("News", newsDomains, {}, 2);
    // Thirteen entries make 12 sites: 8 and 4 numbered ones, with SITE0 matched to Social's site
    // whatever its case.
    EXPECT_EQ(draft.total(std::vector{social, news}), "12 sites from Social + News");
    // List 2 is chosen but absent from the argument, so it is left out of the line.
    EXPECT_EQ(draft.total(std::vector{makeList("Apps", {}, numberedApps(1), 1)}), "1 app from Apps");
    EXPECT_EQ(draft.total({}), std::nullopt);
}

TEST(ScheduleDraft, WeekdaySymbolsAreTheCalendarLocalesMondayFirst) {
    const struct Case {
        const char* locale;
        const char* week; // Monday to Sunday
    } cases[] = {
        {"en_US_POSIX", "MTWTFSS"},
        {"en_US", "MTWTFSS"},
        {"de_DE", "MDMDFSS"}, // a German week starts on Monday anyway; the symbols are its own
        {"fr_FR", "LMMJVSD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const auto calendar = kDraftBerlin.withLocale(c.locale);
        std::string week;
        // The order comes from weekdayOrder and the letters from the locale, so en_US still starts
        // on Monday.
        for (const int day : ScheduleDraft::weekdayOrder) week += ScheduleDraft::weekdaySymbol(day, calendar);
        EXPECT_EQ(week, c.week);
        // Days run from 1 to 7; the numbers just outside give a placeholder.
        EXPECT_EQ(ScheduleDraft::weekdaySymbol(0, calendar), "?");
        EXPECT_EQ(ScheduleDraft::weekdaySymbol(8, calendar), "?");
    }
    EXPECT_EQ(ScheduleDraft::weekdaySymbol(2, kDraftBerlin), "M")
        << "a calendar that names no locale speaks en_US_POSIX";
}

} // namespace
} // namespace mirelund::app::draft_tests
