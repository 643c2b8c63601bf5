// The time-left answer: minutes and sentence for a running session, and every reason it cannot be told.

#include "AppFeature/Intents/TimeLeft.h"
#include "AppFeatureTests/Intents/IntentWorld.h"

#include <gtest/gtest.h>

namespace mirelund::app::testing {
namespace {

using Cannot = TimeLeft::CannotTell;

TEST(TimeLeftAnswer, SaysMinutesAndWhatStaysBlocked) {
    struct Case {
        const char* name;
        SessionState session;
        std::optional<double> remaining;
        std::vector<Uuid> chosen;
        TimeLeft::Answer answer;
    };
    auto scheduled = runningSession(3600, 0, {"a.com", "b.com"}, numberedApps(1));
    scheduled.scheduleName = "Mornings";
    const Case cases[] = {
        {"the chosen list by name, the end rounded up to its minute but not counted from it",
         runningSession(1800, 600, socialList().domains),
         600,
         {socialList().id},
         {10, "\u201CSocial\u201D stays blocked until about 15:25, 10 minutes from now. It cannot be ended early."}},
        {"two chosen lists",
         runningSession(1800, 0, Blocklist::unionOf(std::vector{socialList(), newsList()})),
         1500,
         {socialList().id, newsList().id},
         {25,
          "\u201CSocial\u201D and \u201CNews\u201D stay blocked until about 15:40, 25 minutes from now. It cannot be "
          "ended early."}},
        {"30 s left",
         runningSession(1800, 1770, socialList().domains),
         30,
         {socialList().id},
         {1, "\u201CSocial\u201D stays blocked until about 15:15, less than a minute from now. It cannot be ended "
             "early."}},
        {"consumed past the total, with no remaining time known",
         runningSession(600, 700, {"a.com"}),
         std::nullopt,
         {},
         {1, "1 site stays blocked until about 15:15, less than a minute from now. It cannot be ended early."}},
        {"no list matches: the counts",
         runningSession(1800, 0, {"a.com", "b.com"}),
         1800,
         {},
         {30, "2 sites stay blocked until about 15:45, 30 minutes from now. It cannot be ended early."}},
        {"a scheduled session names its schedule",
         scheduled,
         3600,
         {socialList().id},
         {60, "Your \u201CMornings\u201D schedule is blocking 2 sites and 1 app until about 16:15, 1 hour from now. "
              "It cannot be ended early."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto readings = intentReadings();
        readings.remaining = c.remaining;
        readings.draft = SessionDraft(std::set<Uuid>(c.chosen.begin(), c.chosen.end()), 1800, std::nullopt);
        EXPECT_EQ(TimeLeft::answer(intentHealth(kIntentBuild, true), runningRead(c.session), readings), c.answer);
    }
}

// The minutes are the time left rounded up once, whatever second of the minute it is asked at.
TEST(TimeLeftAnswer, RoundsTheTimeLeftUpOnce) {
    struct Case {
        double remaining;
        int minutes;
        const char* left;
    };
    const Case cases[] = {
        {59, 1, "less than a minute"}, {60, 1, "1 minute"},   {61, 2, "2 minutes"},  {115, 2, "2 minutes"},
        {119, 2, "2 minutes"},         {120, 2, "2 minutes"}, {121, 3, "3 minutes"}, {3599, 60, "1 hour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining);
        auto readings = intentReadings();
        readings.remaining = c.remaining;
        const auto answer = TimeLeft::answer(intentHealth(kIntentBuild, true),
                                             runningRead(runningSession(3600, 0, {"a.com"})), readings);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->minutes, c.minutes);
        EXPECT_NE(answer->sentence.find(std::string(", ") + c.left + " from now."), std::string::npos)
            << answer->sentence;
    }
}

TEST(TimeLeftAnswer, TellsWhyItCannotTell) {
    const TimeLeft::Answer none{0, "No session is running."};
    struct Case {
        const char* name;
        DaemonHealthState health;
        SessionRead session;
        std::optional<double> secondsSinceMark;
        std::expected<TimeLeft::Answer, Cannot> answer;
    };
    const Case cases[] = {
        {"no session, blocks manageable", intentHealth(), noSessionRead(), std::nullopt, none},
        {"no session, hosts file unreadable", intentHealth(kIntentBuild, false, false), noSessionRead(), std::nullopt,
         std::unexpected(Cannot::cannotManageBlocks)},
        {"no session and a silent daemon", DaemonHealthState::unreachable("gone"), noSessionRead(), std::nullopt, none},
        {"unknown read, active daemon", intentHealth(kIntentBuild, true), unknownSessionRead(), std::nullopt,
         std::unexpected(Cannot::blockWithoutCountdown)},
        {"unknown read, idle daemon", intentHealth(), unknownSessionRead(), std::nullopt, none},
        {"unknown read, unmanageable", intentHealth(kIntentBuild, false, false), unknownSessionRead(), std::nullopt,
         std::unexpected(Cannot::cannotManageBlocks)},
        {"unreachable within the minute", DaemonHealthState::unreachable("gone"), unknownSessionRead(), 30,
         std::unexpected(Cannot::finishingUpdate)},
        {"unreachable", DaemonHealthState::unreachable("gone"), unknownSessionRead(), std::nullopt,
         std::unexpected(Cannot::notAnswering)},
        {"nothing heard", DaemonHealthState{}, unknownSessionRead(), 30, std::unexpected(Cannot::notAnswering)},
        {"refused within the minute", DaemonHealthState::refused(), unknownSessionRead(), 30,
         std::unexpected(Cannot::finishingUpdate)},
        {"refused after the minute", DaemonHealthState::refused(), unknownSessionRead(), 60,
         std::unexpected(Cannot::restartNeeded)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto readings = intentReadings();
        if (c.secondsSinceMark) readings.handoverDueSince = kIntentNow - *c.secondsSinceMark;
        EXPECT_EQ(TimeLeft::answer(c.health, c.session, readings), c.answer);
    }
    const std::pair<Cannot, const char*> sentences[] = {
        {Cannot::notInstalled, "Mirelund's background component isn't running, so Mirelund can't tell whether a block "
                               "is in place. Open Mirelund from the menu bar to set it up."},
        {Cannot::notAnswering,
         "Mirelund's background component isn't answering, so Mirelund can't tell whether a session is running."},
        {Cannot::finishingUpdate,
         "Mirelund is finishing an update, so it can't tell whether a session is running. Try again in a minute."},
        {Cannot::restartNeeded, "Restart your Mac to finish updating Mirelund. Until then, Mirelund can't tell whether "
                                "a session is running."},
        {Cannot::blockWithoutCountdown, "A block is in place, and Mirelund couldn't read how long is left."},
        {Cannot::cannotManageBlocks, "No session is running, but Mirelund can't manage blocks right now: the hosts "
                                     "file couldn't be read, so a block may be stuck in place."},
    };
    for (const auto& [reason, sentence] : sentences) EXPECT_EQ(TimeLeft::sentence(reason), sentence);
}

} // namespace
} // namespace mirelund::app::testing
