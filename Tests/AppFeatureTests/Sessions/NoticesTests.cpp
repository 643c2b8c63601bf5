/*
 * Pins the exact wording, identifiers and time limits of the notices for breaks and for the end of
 * a session. Both kinds are worked out from a session value and numbers passed in, so no clock,
 * preferences or notification service takes part. A shared builder makes the sessions, and a fixed
 * time text keeps the expected sentences constant.
 */
#include "AppFeature/Sessions/BreakNotice.h"
#include "AppFeature/Sessions/SessionEnd.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {
namespace notices_tests {

const Uuid kID = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// Identifiers are compared as whole strings, so this text must stay the upper-case form of the id
// above.
const std::string kIDText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Builds a one-hour session. Unless told otherwise it has one break, from 1500 to 1800 consumed
// seconds, which the cases below count from.
[[nodiscard]] SessionState session(std::vector<std::string> domains, std::vector<std::string> apps,
                                   std::vector<BreakWindow> breaks = {{1500, 300}}) {
    SessionState state;
    state.id = kID;
    state.domains = std::move(domains);
    for (auto& name : apps) state.apps.push_back(AppRule{"org.vendor." + name, std::nullopt, name});
    state.totalDuration = 3600;
    state.breaks = std::move(breaks);
    return state;
}

// Ignores the number it is given, so these tests cover which notice is due and its words, but not
// the time calculation.
const auto kAtTenThirty = [](double) { return std::string("10:30"); };

TEST(BreakNotice, GivesTheStartThenTheEndingNoticeOfTheBreakUnderWay) {
    const auto sites = session({"a.com"}, {});
    struct Case {
        const char* name;
        SessionState session;
        double consumed;
        std::set<std::string> posted;
        std::optional<BreakNotification> due;
    };
    // With the break at 1500 to 1800, 1560 leaves 240 s and gives the start notice, while 1760
    // leaves 40 s and gives the ending one even though no start was posted. The window excludes
    // its end, so 1800 gives nothing. The 60 s break has 10 s left at 1550 and still gets the
    // start notice, because its whole length lies within the last minute.
    const Case cases[] = {
        {"a minute into the break",
         sites,
         1560,
         {},
         BreakNotification{"break-start." + kIDText + ".1500", "Break", "The sites are open until 10:30."}},
        {"40 s left",
         sites,
         1760,
         {},
         BreakNotification{"break-ending." + kIDText + ".1500", "Blocking again in a minute",
                           "The sites are blocked again at 10:30."}},
        {"40 s left, ending posted", sites, 1760, {"break-ending." + kIDText + ".1500"}, std::nullopt},
        {"start posted", sites, 1560, {"break-start." + kIDText + ".1500"}, std::nullopt},
        {"at the window's end", sites, 1800, {}, std::nullopt},
        {"before the break", sites, 1499, {}, std::nullopt},
        {"a 60 s break never gets the ending",
         session({"a.com"}, {}, {{1500, 60}}),
         1550,
         {},
         BreakNotification{"break-start." + kIDText + ".1500", "Break", "The sites are open until 10:30."}},
        {"a fractional start is named by its whole seconds",
         session({"a.com"}, {}, {{1500.7, 300}}),
         1600,
         {},
         BreakNotification{"break-start." + kIDText + ".1500", "Break", "The sites are open until 10:30."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BreakNotice::due(c.session, c.consumed, c.posted, kAtTenThirty), c.due);
    }
}

TEST(BreakNotice, NamesWhatTheBreakOpens) {
    struct Case {
        const char* name;
        long sites;
        std::vector<std::string> apps;
        const char* start;
        const char* ending;
    };
    const Case cases[] = {
        {"sites only", 3, {}, "The sites are open until", "The sites are blocked again at"},
        {"no sites, no apps", 0, {}, "The sites are open until", "The sites are blocked again at"},
        {"sites and one app",
         3,
         {"Slack"},
         "The sites and Slack can be used until",
         "The sites and Slack are blocked again at"},
        {"sites and apps",
         3,
         {"Slack", "Mail"},
         "The sites and apps can be used until",
         "The sites and apps are blocked again at"},
        {"one app alone", 0, {"Slack"}, "Slack can be used until", "Slack is blocked again at"},
        {"apps alone", 0, {"Slack", "Mail", "Music"}, "The apps can be used until", "The apps are blocked again at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The site count only matters as zero or more, and app names appear only when there is
        // exactly one app. With neither sites nor apps the wording falls back to sites.
        const BreakNotice::Words words(c.sites, c.apps);
        EXPECT_EQ(words.start, c.start);
        EXPECT_EQ(words.ending, c.ending);
    }
}

TEST(SessionEnd, IsNewsForTwoMinutesAndNamesTheScheduleOrTheSession) {
    EXPECT_TRUE(SessionEnd::isNews(0));
    EXPECT_TRUE(SessionEnd::isNews(120));
    EXPECT_FALSE(SessionEnd::isNews(120.5));

    // Twelve copies of one domain are reported as 12 sites: entries are counted, not distinct
    // names.
    auto scheduled = session(std::vector<std::string>(12, "a.com"), {"Slack"});
    scheduled.scheduleName = "Mornings";
    EXPECT_EQ(SessionEnd::notification(scheduled),
              (SessionEndNotification{"session-end." + kIDText, "\u201CMornings\u201D is over",
                                      "No longer blocking 12 sites and 1 app"}));
    auto manual = session({"a.com"}, {});
    EXPECT_EQ(SessionEnd::notification(manual),
              (SessionEndNotification{"session-end." + kIDText, "Session over", "No longer blocking 1 site"}));
    // An empty schedule name is treated like an absent one, so the title never shows empty
    // quotation marks.
    manual.scheduleName = "";
    EXPECT_EQ(SessionEnd::notification(manual).title, "Session over");
}

} // namespace notices_tests
} // namespace
} // namespace mirelund::app
