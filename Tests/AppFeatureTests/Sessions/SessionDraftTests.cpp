/*
 * Covers the choices a user makes before a session: lists, length and break pattern, with the
 * rules that validate them and the sentences that describe them. A draft is restored from stored
 * values, reconciled with the lists that still exist, checked for problems and turned into a
 * confirmation question. The break choice takes a pattern and a session length and decides which
 * patterns fit, which one is in force and what to say when none does. Lengths are in seconds
 * unless a function deals in minutes.
 */
#include "AppFeature/Sessions/BreakChoice.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "AppFeatureTests/Blocklists/BlocklistFixtures.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace draft_tests {

using testing::makeList;
using testing::numberedApps;
using testing::numberedDomains;

// These rely on the order of the presets; a reordering would change the expected keys and labels
// throughout.
const BreakPattern kShort = BreakPattern::presets[0]; // 25 + 5
const BreakPattern kLong = BreakPattern::presets[1];  // 50 + 10

TEST(SessionDraft, ReadsTheStoredChoiceBack) {
    const std::string a = "0A6B2C5E-1F3D-4E8A-9B7C-2D4E6F8A0B1C";
    // Lower case on purpose, next to an upper-case id, so that both spellings have to parse.
    const std::string b = "b2c4d6e8-0a1b-4c3d-8e5f-7a9b1c3d5e7f";
    struct Case {
        const char* name;
        // Absent and empty mean different things: absent falls back to the legacy text, while an
        // empty array is a stored choice of no lists.
        std::optional<std::vector<std::string>> ids;
        std::string legacy;
        std::optional<std::string> key;
        SessionDraft draft;
    };
    const Case cases[] = {
        {"the array, bad texts dropped",
         std::vector<std::string>{a, "nope", b},
         "",
         "25+5",
         {{*Uuid::parse(a), *Uuid::parse(b)}, 900, kShort}},
        {"the legacy list while the array is absent", std::nullopt, a, "50+10", {{*Uuid::parse(a)}, 900, kLong}},
        {"an empty array wins over the legacy list",
         std::vector<std::string>{},
         a,
         std::nullopt,
         {{}, 900, std::nullopt}},
        {"a key that is no preset", std::nullopt, "", "30+5", {{}, 900, std::nullopt}},
        {"an empty key", std::nullopt, "", "", {{}, 900, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionDraft::kept(c.ids, c.legacy, 900, c.key), c.draft);
    }
    EXPECT_EQ(SessionDraft::breakKey(kShort), "25+5");
    EXPECT_EQ(SessionDraft::breakLabel(kShort), "25 + 5");
    // Restoring does not clamp: 99'999 exceeds the 86'400 limit and still comes back unchanged, so
    // validity has to be checked separately.
    EXPECT_EQ(SessionDraft::kept(std::nullopt, "", 99'999, std::nullopt).duration, 99'999) << "kept as stored";
}

TEST(SessionDraft, ChecksLengths) {
    EXPECT_EQ(SessionDraft::typedDuration(1800), std::nullopt);
    EXPECT_EQ(SessionDraft::typedDuration(2700), 2700);
    // Takes minutes and returns seconds. 0 is raised to 1 minute, giving 60, and 2000 is lowered
    // to 1440 minutes, giving 86'400.
    EXPECT_EQ(SessionDraft::clampMinutes(0), 60);
    EXPECT_EQ(SessionDraft::clampMinutes(2000), 86'400);
    // Both ends of the range are valid: 60 and 86'400 pass, 59.9 and 86'401 do not.
    EXPECT_FALSE(SessionDraft::isValidDuration(59.9));
    EXPECT_TRUE(SessionDraft::isValidDuration(60));
    EXPECT_TRUE(SessionDraft::isValidDuration(86'400));
    EXPECT_FALSE(SessionDraft::isValidDuration(86'401));
}

TEST(SessionDraft, ReconcilesTheChoiceWithTheListsThatExist) {
    const auto empty = makeList("Empty", {}, {}, 1);
    const auto social = makeList("Social", {"a.com"}, {}, 2);
    const auto news = makeList("News", {"b.com"}, {}, 3);
    // Left out of the vector below, so its id plays the part of a list deleted after it was
    // chosen.
    const auto gone = makeList("Gone", {"c.com"}, {}, 4);
    const std::vector lists{empty, social, news};
    struct Case {
        const char* name;
        std::set<Uuid> chosen;
        bool never;
        std::vector<Blocklist> lists;
        // No value means the stored choice needs no change. An empty set is a real result that
        // clears a stale choice, so the two must not be confused.
        std::optional<std::set<Uuid>> result;
    };
    const Case cases[] = {
        {"all still there, chosen before", {social.id, news.id}, false, lists, std::nullopt},
        {"one deleted, one left", {gone.id, news.id}, false, lists, std::set{news.id}},
        {"never chosen: the first list with content", {}, true, lists, std::set{social.id}},
        {"nothing survives: the first list with content", {gone.id}, false, lists, std::set{social.id}},
        {"only empty lists: a stale choice is cleared", {gone.id}, false, {empty}, std::set<Uuid>{}},
        {"only empty lists, nothing chosen", {}, false, {empty}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionDraft(c.chosen, 1800, std::nullopt).reconciledListIDs(c.never, c.lists), c.result);
    }
}

TEST(SessionDraft, CaptionsAndProblemsOfTheChosenLists) {
    const auto social = makeList("Social", numberedDomains(30), numberedApps(1), 1);
    const auto news = makeList("News", numberedDomains(40, ".news"), {}, 2);
    const auto c3 = makeList("C", {"c.com"}, {}, 3);
    const auto c4 = makeList("D", {"d.com"}, {}, 4);
    const auto empty = makeList("Empty", {}, {}, 5);
    const std::vector lists{social, news, c3, c4, empty};
    // The length is valid and there are no breaks, so any problem reported through this helper
    // comes from the lists.
    const auto draft = [](std::set<Uuid> ids) { return SessionDraft(std::move(ids), 1800, std::nullopt); };
    EXPECT_EQ(draft({news.id}).caption(lists), "40 sites");
    // Names follow the order of the saved lists, not the order of the chosen ids, and the counts
    // are added up: 30 + 40 sites. A single list, as above, shows only its counts.
    EXPECT_EQ(draft({news.id, social.id}).caption(lists), "Social + News \u00B7 70 sites and 1 app");
    EXPECT_TRUE(
        draft({social.id, news.id, c3.id, c4.id}).caption(lists)->starts_with("Social + News + 2 more \u00B7 "));
    EXPECT_EQ(draft({Uuid::random()}).caption(lists), std::nullopt);
    EXPECT_EQ(draft({}).problem(lists), "Pick at least one list.");
    EXPECT_FALSE(draft({}).canStart(lists));
    EXPECT_TRUE(draft({news.id}).canStart(lists));
    EXPECT_TRUE(draft({empty.id}).problem(lists).has_value());
    // The list is fine here; the 30 s length alone, below the 60 s minimum, prevents the start.
    EXPECT_FALSE(SessionDraft({news.id}, 30, std::nullopt).canStart(lists));
}

TEST(SessionDraft, AsksItsQuestionWithTheBreaksAndNamesTheApps) {
    const std::vector<BreakWindow> one{{3000, 600}};
    // Each window starts 1500 s after the one before it ends: 1800 + 1500 = 3300 and 3600 + 1500 =
    // 5100.
    const std::vector<BreakWindow> three{{1500, 300}, {3300, 300}, {5100, 300}};
    // Identical windows are enough, as the question uses only their number and length.
    std::vector<BreakWindow> thirteen(13, BreakWindow{1500, 300});
    EXPECT_EQ(SessionDraft::confirmationTitle("12 sites", 1800, {}, "10:25"), "Block 12 sites for 30 minutes?");
    // Without a time for the first break, the whole clause about breaks is dropped even though
    // three are passed.
    EXPECT_EQ(SessionDraft::confirmationTitle("12 sites", 7200, three, std::nullopt), "Block 12 sites for 2 hours?");
    EXPECT_EQ(SessionDraft::confirmationTitle("12 sites", 7200, one, "10:50"),
              "Block 12 sites for 2 hours, with one 10\u2011minute break around 10:50?");
    EXPECT_EQ(SessionDraft::confirmationTitle("40 sites and 2 apps", 7200, three, "10:25"),
              "Block 40 sites and 2 apps for 2 hours, with three 5\u2011minute breaks, the first around 10:25?");
    // Small counts are spelled out, as in "three 5-minute breaks"; 13 is written in digits and the
    // phrase is turned round.
    EXPECT_EQ(SessionDraft::confirmationTitle("1 site", 36'000, thirteen, "10:25"),
              "Block 1 site for 10 hours, with 13 breaks of 5 minutes, the first around 10:25?");

    EXPECT_EQ(SessionDraft::appsNote({}), std::nullopt);
    const std::vector<AppRule> apps{
        {"com.slack", std::nullopt, "Slack"}, {"a", std::nullopt, "A"}, {"b", std::nullopt, "B"}};
    EXPECT_EQ(SessionDraft::appsNote(std::span(apps).first(1)),
              "Slack will be covered by a screen and can\u2019t reach the internet.");
    EXPECT_EQ(SessionDraft::appsNote(apps),
              "Slack and 2 more will be covered by a screen and can\u2019t reach the internet.");
}

TEST(SessionDraft, PlacesCustomLengthsOnATimeOfDay) {
    const auto utc = *Calendar::inZone("UTC");
    const Date midnight = *utc.date({2000, 1, 1}, 0, 0);
    EXPECT_EQ(SessionDraft::timeOfDay(0, utc), midnight + 60);
    // A time of day ends at 23:59, so 2000 minutes stops at 1439 here although a session itself
    // may last 1440.
    EXPECT_EQ(SessionDraft::timeOfDay(2000, utc), midnight + 1439 * 60);
    EXPECT_EQ(SessionDraft::minutes(midnight, utc), 1);
    EXPECT_EQ(SessionDraft::minutes(midnight + 90 * 60, utc), 90);
    // 600 + 90 is 690, halfway between the whole minutes 660 and 720, and the later one is taken.
    EXPECT_EQ(SessionDraft::endsAround(90, Date{600}), Date{720});
}

TEST(BreakChoice, OffersThePresetsThatFitAndSaysWhyNot) {
    using Chip = BreakChoice::Chip;
    const BreakChoice fits{kShort, 7200};
    EXPECT_EQ(fits.chips(), (std::vector<Chip>{{"none", std::nullopt, "No breaks", false, true, ""},
                                               {"25+5", kShort, "25 + 5", true, true, ""},
                                               {"50+10", kLong, "50 + 10", false, true, ""}}));
    // The breaks run 1500 to 1800, 3300 to 3600 and 5100 to 5400. A fourth would run from 6900 to
    // 7200 and end together with the session, so it is not planned.
    EXPECT_EQ(fits.caption(),
              BreakChoice::Caption(BreakChoice::Summary{"A 5\u2011minute break every 25 minutes \u00B7 3 breaks"}));

    // The only 50 + 10 break would run from 3000 to 3600, exactly the end of the session, leaving
    // nothing to block after it. The choice is kept for its message but is not in force.
    const BreakChoice tooShort{kLong, 3600};
    EXPECT_TRUE(tooShort.chips()[0].isOn) << "a pattern that does not fit shows as no breaks";
    EXPECT_EQ(tooShort.chips()[2].help, "Too short for 50 + 10. It needs 1 hour 10 minutes or more.");
    EXPECT_EQ(tooShort.caption(), BreakChoice::Caption(BreakChoice::Problem{"No room for a 50 + 10 break in 1 hour."}));
    EXPECT_EQ(tooShort.inForce(), std::nullopt);
    EXPECT_EQ(fits.inForce(), kShort);
    EXPECT_EQ(fits.planned().size(), 3u);
    // One round takes 600 + 60 = 660 s, so a day has room for about 130 breaks, well over the
    // limit of 64.
    EXPECT_EQ(BreakChoice(BreakPattern{600, 60}, 86400).problem(),
              "Too long for 10 + 1: one session can have at most 64 breaks.");
    EXPECT_EQ(SessionDraft({}, 3600, kLong).breaksProblem(), "No room for a 50 + 10 break in 1 hour.");
    EXPECT_TRUE(SessionDraft({}, 3600, kLong).plannedBreaks().empty());

    // A pattern that is no preset but fits gets an extra chip at the end, so that the current
    // choice stays visible.
    const BreakChoice kept{BreakPattern{1200, 300}, 7200};
    EXPECT_EQ(kept.chips().back(), (Chip{"kept", BreakPattern{1200, 300}, "20 + 5", true, true, ""}));
    EXPECT_EQ(BreakChoice{}.caption(), std::nullopt);
}

} // namespace draft_tests
} // namespace
} // namespace mirelund::app
