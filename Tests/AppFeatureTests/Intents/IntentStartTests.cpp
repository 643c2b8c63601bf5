// The start rules, their texts and every refusal's sentence, byte for byte.

#include "AppFeatureTests/Intents/IntentWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirelund::app::testing {
namespace {

using Refusal = IntentStart::Refusal;
using RefusalKind = IntentStart::Refusal::Kind;

IntentStart::Readings markedReadings(std::optional<double> secondsSinceMark,
                                     std::optional<double> remaining = std::nullopt) {
    auto readings = intentReadings();
    if (secondsSinceMark) readings.handoverDueSince = kIntentNow - *secondsSinceMark;
    readings.remaining = remaining;
    return readings;
}

TEST(IntentStartGate, RefusesInItsOrder) {
    struct Case {
        const char* name;
        DaemonHealthState health;
        SessionRead session;
        IntentStart::Readings readings;
        std::optional<Refusal> refusal;
    };
    auto unanswered = intentReadings();
    unanswered.unansweredStart = std::chrono::seconds(20);
    const Case cases[] = {
        {"a running read wins, even over a silent daemon", DaemonHealthState::unreachable("gone"), runningRead(),
         markedReadings(std::nullopt, 300), Refusal::sessionRunning(300)},
        {"an active daemon session with no read", intentHealth(kIntentBuild, true), noSessionRead(), intentReadings(),
         Refusal::sessionRunning(std::nullopt)},
        {"another build that cannot manage blocks", intentHealth("411", false, false), noSessionRead(),
         intentReadings(), Refusal::of(RefusalKind::cannotManageBlocks)},
        {"no build at all is another build", intentHealth(std::nullopt), noSessionRead(), intentReadings(),
         Refusal::of(RefusalKind::finishingUpdate)},
        {"another build 59.9 s after the mark", intentHealth("411"), noSessionRead(), markedReadings(59.9),
         Refusal::of(RefusalKind::finishingUpdate)},
        {"another build 60 s after the mark", intentHealth("411"), noSessionRead(), markedReadings(60),
         Refusal::of(RefusalKind::restartNeeded)},
        {"refused without a mark", DaemonHealthState::refused(), noSessionRead(), intentReadings(),
         Refusal::of(RefusalKind::finishingUpdate)},
        {"refused long after the mark", DaemonHealthState::refused(), noSessionRead(), markedReadings(600),
         Refusal::of(RefusalKind::restartNeeded)},
        {"unreachable within the minute", DaemonHealthState::unreachable("gone"), noSessionRead(), markedReadings(59),
         Refusal::of(RefusalKind::finishingUpdate)},
        {"unreachable after the minute", DaemonHealthState::unreachable("gone"), noSessionRead(), markedReadings(60),
         Refusal::of(RefusalKind::notAnswering)},
        {"unreachable without a mark", DaemonHealthState::unreachable("gone"), noSessionRead(), intentReadings(),
         Refusal::of(RefusalKind::notAnswering)},
        {"nothing heard yet", DaemonHealthState{}, noSessionRead(), intentReadings(),
         Refusal::of(RefusalKind::notAnswering)},
        {"this build that cannot manage blocks", intentHealth(kIntentBuild, false, false), noSessionRead(),
         intentReadings(), Refusal::of(RefusalKind::cannotManageBlocks)},
        {"an earlier start still unanswered", intentHealth(), noSessionRead(), unanswered,
         Refusal::of(RefusalKind::startUnanswered)},
        {"all clear", intentHealth(), noSessionRead(), intentReadings(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IntentStart::gate(c.health, c.session, c.readings), c.refusal);
    }
    EXPECT_EQ(IntentStart::recheck(intentHealth(), intentReadings()), std::nullopt)
        << "the recheck ignores the session";
}

TEST(IntentStartDecision, TakesTheRequestThenTheSetUpChoice) {
    const auto social = socialList();
    const auto news = newsList();
    struct Case {
        const char* name;
        IntentStart::Request request;
        DaemonHealthState health;
        std::optional<double> draftDuration;
        IntentStart::Decision decision;
    };
    const auto plan = [](std::vector<Blocklist> lists, double duration) {
        return IntentStart::Decision(IntentStart::Plan{std::move(lists), duration, std::nullopt});
    };
    const auto refusal = [](RefusalKind kind) { return IntentStart::Decision(std::unexpect, Refusal::of(kind)); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"no list without asking, before the gate",
         {{}, 900, false},
         DaemonHealthState{},
         std::nullopt,
         refusal(RefusalKind::listNeeded)},
        {"no length without asking",
         {{social.id}, std::nullopt, false},
         intentHealth(),
         std::nullopt,
         refusal(RefusalKind::durationNeeded)},
        {"asking first waits for the gate",
         {{}, std::nullopt, true},
         DaemonHealthState{},
         std::nullopt,
         refusal(RefusalKind::notAnswering)},
        {"asking first takes the set-up choice",
         {{}, std::nullopt, true},
         intentHealth(),
         std::nullopt,
         plan({social}, 1800)},
        {"a deleted list",
         {{makeList("Gone", {"a.com"}, {}, 9).id}, 900, false},
         intentHealth(),
         std::nullopt,
         refusal(RefusalKind::listGone)},
        {"an empty list is refused with its problem",
         {{emptyList().id}, 900, false},
         intentHealth(),
         std::nullopt,
         IntentStart::Decision(std::unexpect, Refusal::withText(RefusalKind::listsRefused,
                                                                *Blocklist::problem(std::vector{emptyList()})))},
        {"several lists in the order given, each once",
         {{news.id, social.id, news.id}, 900, false},
         intentHealth(),
         std::nullopt,
         plan({news, social}, 900)},
        {"59 s", {{social.id}, 59, false}, intentHealth(), std::nullopt, refusal(RefusalKind::durationOutOfRange)},
        {"86,400 s unchanged", {{social.id}, 86400, false}, intentHealth(), std::nullopt, plan({social}, 86400)},
        {"90 s rounds up", {{social.id}, 90, false}, intentHealth(), std::nullopt, plan({social}, 120)},
        {"89 s rounds down", {{social.id}, 89, false}, intentHealth(), std::nullopt, plan({social}, 60)},
        {"86,399 s", {{social.id}, 86399, false}, intentHealth(), std::nullopt, plan({social}, 86400)},
        {"a stored length that is not a number",
         {{}, std::nullopt, true},
         intentHealth(),
         nan,
         refusal(RefusalKind::durationOutOfRange)},
        {"a stored infinite length",
         {{}, std::nullopt, true},
         intentHealth(),
         inf,
         refusal(RefusalKind::durationOutOfRange)},
        {"a stored negative infinite length",
         {{}, std::nullopt, true},
         intentHealth(),
         -inf,
         refusal(RefusalKind::durationOutOfRange)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto readings = intentReadings();
        if (c.draftDuration) readings.draft.duration = *c.draftDuration;
        EXPECT_EQ(IntentStart::decide(c.request, c.health, noSessionRead(), readings), c.decision);
    }
}

TEST(IntentStartDecision, NeverCarriesTheSetUpBreaks) {
    auto readings = intentReadings();
    readings.draft.breaks = BreakPattern::presets[0];
    const auto decision = IntentStart::decide({{}, std::nullopt, true}, intentHealth(), noSessionRead(), readings);
    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->breaks, std::nullopt);
}

TEST(IntentStartDecision, ChecksAWidgetChoiceAgainstTheListsAsArmed) {
    const auto social = socialList();
    const auto news = newsList();
    const auto digest = [](std::span<const Blocklist> lists) {
        std::string text;
        for (const auto& list : lists) text += list.name + std::to_string(list.domains.size()) + ";";
        return text;
    };
    const auto armed = [&](std::vector<Blocklist> lists, double duration, std::optional<BreakPattern> breaks) {
        WidgetPress::Armed press;
        for (const auto& list : lists) press.setup.lists.push_back({list.id, list.name, "", ""});
        press.setup.duration = duration;
        press.setup.breaks = breaks;
        press.setup.digest = digest(lists);
        return press;
    };
    auto edited = news;
    edited.domains.push_back("more.example");
    auto readings = intentReadings();
    readings.lists = {social, edited};
    const auto decide = [&](const WidgetPress::Armed& press) {
        return IntentStart::decide(press, intentHealth(), noSessionRead(), readings, digest);
    };
    EXPECT_EQ(decide(armed({social, makeList("Gone", {"a.com"}, {}, 9)}, 1800, std::nullopt)).error(),
              Refusal::of(RefusalKind::listGone));
    EXPECT_EQ(decide(armed({news}, 1800, std::nullopt)).error(), Refusal::of(RefusalKind::listChanged));
    EXPECT_EQ(decide(armed({social}, 600, BreakPattern::presets[1])).error(),
              Refusal::of(RefusalKind::durationOutOfRange))
        << "a break pattern that does not fit the length";
    EXPECT_EQ(decide(armed({social}, 3630, BreakPattern::presets[0])),
              IntentStart::Decision(IntentStart::Plan{{social}, 3660, BreakPattern::presets[0]}));
}

TEST(IntentStartTexts, NameAskAndAnnounceAStart) {
    const IntentStart::Plan one{{socialList()}, 1800, std::nullopt};
    const IntentStart::Plan two{{socialList(), newsList()}, 5400, std::nullopt};
    EXPECT_EQ(IntentStart::names(two.lists, "en_US"), "\u201CSocial\u201D and \u201CNews\u201D");
    EXPECT_EQ(IntentStart::names(std::vector{socialList(), newsList(), emptyList()}, "en_US"),
              "\u201CSocial\u201D, \u201CNews\u201D, and \u201CEmpty\u201D");
    EXPECT_EQ(IntentStart::question(one, "en_US"),
              "Block \u201CSocial\u201D for 30 minutes? That's 12 sites, and it can't be stopped early.");
    EXPECT_EQ(IntentStart::question(two, "en_US"),
              "Block \u201CSocial\u201D and \u201CNews\u201D for 1 hour 30 minutes? That's 14 sites, and it can't be "
              "stopped early.");
    EXPECT_EQ(IntentStart::started(one, kIntentNow, IntentStart::Readings::utcCalendar(), "en_GB"),
              "Blocking \u201CSocial\u201D for 30 minutes, until about 15:45. It can't be stopped early.")
        << "15:44:30 rounded up to the minute";
}

TEST(IntentRefusalSentences, AreTheSameUnderAnyCalendarAndLocale) {
    using Status = DaemonInstallationStatus;
    struct Case {
        Refusal refusal;
        const char* sentence;
    };
    const Case cases[] = {
        {Refusal::notInstalled({Status::Kind::notRegistered, {}}),
         "Mirelund's background component isn't installed, so no session can start. Open Mirelund from the menu bar "
         "to install it."},
        {Refusal::notInstalled({Status::Kind::plistNotFound, {}}),
         "Mirelund's background component isn't installed, so no session can start. Open Mirelund from the menu bar "
         "to install it."},
        {Refusal::notInstalled({Status::Kind::requiresApproval, {}}),
         "Mirelund's background component needs your approval in System Settings \u2192 General \u2192 Login Items & "
         "Extensions, so no session can start."},
        {Refusal::notInstalled({Status::Kind::enabled, {}}),
         "Mirelund's background component isn't answering, so no session was started."},
        {Refusal::notInstalled(Status::appNotInApplicationsFolder("/home/a/Mirelund.app")),
         "Mirelund has to be in your Applications folder before it can block anything. Open Mirelund from the menu "
         "bar to move it there."},
        {Refusal::sessionRunning(std::nullopt), "A session is already running. It cannot be ended early."},
        {Refusal::sessionRunning(60), "A session is already running, with 1 minute left. It cannot be ended early."},
        {Refusal::sessionRunning(61), "A session is already running, with 2 minutes left. It cannot be ended early."},
        {Refusal::sessionRunning(59),
         "A session is already running, with less than a minute left. It cannot be ended early."},
        {Refusal::sessionRunning(5400),
         "A session is already running, with 1 hour 30 minutes left. It cannot be ended early."},
        {Refusal::withText(RefusalKind::listsRefused, "“Empty” has nothing to block yet."),
         "“Empty” has nothing to block yet."},
        {Refusal::unansweredAfter(std::chrono::seconds(20)),
         "The background component didn't answer within 20 seconds, so nothing was confirmed. If a session started "
         "anyway, it shows in the menu bar."},
        {Refusal::withText(RefusalKind::unconfirmed, "The connection was lost."),
         "Nothing was confirmed: The connection was lost. If a session started anyway, it shows in the menu bar."},
        {Refusal::withText(RefusalKind::failed, "Duration must be between 1 minute and 24 hours."),
         "Duration must be between 1 minute and 24 hours."},
        {Refusal::of(RefusalKind::listNeeded), "Which list should Mirelund block?"},
        {Refusal::of(RefusalKind::durationNeeded), "For how long should Mirelund block it?"},
        {Refusal::of(RefusalKind::notAnswering),
         "Mirelund's background component isn't answering, so no session was started."},
        {Refusal::of(RefusalKind::finishingUpdate), "Mirelund is finishing an update. Try again in a minute."},
        {Refusal::of(RefusalKind::restartNeeded),
         "Restart your Mac to finish updating Mirelund. Sessions can start again after that."},
        {Refusal::of(RefusalKind::cannotManageBlocks),
         "Mirelund can't manage blocks right now: the hosts file couldn't be read."},
        {Refusal::of(RefusalKind::startUnanswered),
         "Mirelund is still waiting to hear whether the last start went through. If a session started, it shows in "
         "the menu bar."},
        {Refusal::of(RefusalKind::listGone), "That list isn't in Mirelund any more."},
        {Refusal::of(RefusalKind::listChanged), "That list changed after you pressed Start, so nothing started."},
        {Refusal::of(RefusalKind::tooLate), "That took too long, so nothing started. Press Start again."},
        {Refusal::of(RefusalKind::durationOutOfRange), "Duration must be between 1 minute and 24 hours."},
        {Refusal::of(RefusalKind::refusedReply),
         "The background component that answered is from another version of Mirelund, so nothing was confirmed. If "
         "a session started anyway, it shows in the menu bar."},
        {Refusal::of(RefusalKind::notConfirmed),
         "Mirelund couldn't confirm that the session started. If it did, it shows in the menu bar."},
    };
    const auto berlin = *Calendar::inZone("Europe/Berlin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(IntentStart::sentence(c.refusal, IntentStart::Readings::utcCalendar(), "en_US"), c.sentence);
        EXPECT_EQ(IntentStart::sentence(c.refusal, berlin.withLocale("de_DE"), "de_DE"), c.sentence);
    }
}

} // namespace
} // namespace mirelund::app::testing
